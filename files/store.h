// The store of an Output channel's file: whole or nothing, also with two runs at once.
//
// The file stored is the one the path names when the store opens it, found inside
// drive C (drive_c.h: links that stay inside are followed, others refused with 75),
// and from then on the store holds it by its descriptor: before it reads the old bytes
// back and before the rename it checks that the name still names that file (same
// device and inode), and no path is ever resolved again.
//
// A store holds a write lock on the file (fcntl, on its own open of the file for
// writing) from its open to its end, so that two runs storing the same file take
// turns. Only a descriptor open for writing can hold a write lock, so only someone who
// could write the position can make a store wait; a read lock (anyone who may read the
// file can take one) is no store, and a store goes on beside it without the lock. A
// lock dies with its process: a killed run never blocks the next.
//
// Replaced whole (the normal way): what the channel writes goes to a new file of this
// store's own (a unique name, created exclusively and write-locked for as long as the
// store runs) in the file's directory, with the old file's owner, permission bits and
// extended attributes (POSIX ACLs among them); at commit it is flushed to disk and
// renamed over the old file, and the directory is synced. A new file of a store killed
// half-way (".NAME.PID-COUNT-TIME.puntamov-new") is removed by the next store in its
// directory, of any file, but only when no running store holds its lock. A failed or interrupted store leaves the old file exactly as it was; a
// finished one leaves exactly the new bytes. A reader sees the one or the other, never
// a mixture.
//
// Written in place, only where a rename cannot keep the file what it is: it has several
// hard links (a rename would split them), the directory cannot take a new file (no
// permission, or no room: no inode left for it, or no block for its bytes however far
// it got), or the new file cannot get the old one's owner, permission bits and
// extended attributes exactly (a default ACL of the directory gives a new file entries
// of its own: they are removed before it holds a byte, or the store goes in place). The bytes are collected
// and written at commit over the old ones: first the room for a longer line is
// reserved, then the new bytes overwrite the old from the start, then a longer old tail
// is cut off, then the file is flushed to disk. A failure the system reports on the way
// puts the old bytes back; a run killed on the way leaves the old line or the new line
// at the start of the file (followed by zero bytes, or by the end of the old line's
// text), which is what the next run reads: it reads six numbers and no further.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "files/drive_c.h"

namespace puntamov {

class Store {
 public:
  // How long a store waits for another run's store of the same file to end before it
  // gives up with 70 "Permission denied" (a lock violation).
  static constexpr int kLockWaitMs = 10000;
  // Tests shorten the wait (0: the built-in one).
  static void set_lock_wait_for_tests(int ms);

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { abandon(); }

  // What a store does with a file that was missing: the program's channel creates it
  // at the open (an empty file stays after a failed store); the catalogue tool wants
  // it only whole, and a failed store takes the empty file it made away again.
  enum class Missing { Create, CreateOnCommit };

  // Opens `host` for a store, creating it empty when missing. Opening the file itself
  // for writing first tells a read-only file at once, before any new file exists.
  // Raises the open's run-time error (70 when another store keeps the file too long).
  void open(const HostPath& host);
  // The same for the file `name` (never a link) of the open directory `dir`, which the
  // store owns from now on (closed at its end, also when this raises): for a file found
  // by other means than drive C's paths (the catalogue tool's -o FILE).
  void open_at(int dir, std::string name, bool exists, Missing missing = Missing::Create);

  // Writes the bytes. A failure raises its error; the store is then failed and nothing
  // more is written (commit is not called for it).
  void write(const char* bytes, std::size_t n);
  bool failed() const { return failure_ != 0; }

  // Flushes, closes and puts the new bytes in place. Returns 0, or the run-time error
  // of a failed store, in which case the old file is unchanged.
  int commit();

  // Gives up the store: the new file is removed, the old one left as it was.
  void abandon();

 private:
  // The file locked, and still the one its name names; raises on a failed open.
  void open_locked(bool existed);
  // Whether the file's name in its directory still names the file the store holds.
  bool still_named() const;
  void remove_leftovers() const;
  // The new file given up (removed): the store goes on in place.
  void drop_replacement();
  bool prepare_replacement(const struct stat& old);
  bool read_old(off_t size, std::string& out) const;
  int commit_in_place();
  void end();

  int fd_ = -1;  // the file itself: written in place, and the lock of the store
  bool locked_ = false;
  int dir_fd_ = -1;   // the file's directory
  std::string name_;  // the file's own name in it (never a link)
  // Stored whole: the new file in the old one's directory, renamed at commit.
  bool replace_ = false;
  int temp_fd_ = -1;
  int temp_lock_fd_ = -1;  // keeps the new file's lock from its close to the rename
  std::string temp_name_;
  std::string pending_;  // the new bytes: written at commit in place
  int failure_ = 0;      // the error of a failed write: the store is abandoned
  Missing missing_ = Missing::Create;
  bool created_ = false;  // the file was missing and this store made it
  bool stored_ = false;   // the commit put the new bytes in place
};

}  // namespace puntamov
