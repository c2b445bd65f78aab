// Standard output and standard error of the link, written by threads of their own so
// that a reader that stalls (a terminal paused with Ctrl-S, `| less` not scrolled, a
// pipe nobody reads) never holds up the poll loop. The descriptors stay as the link
// found them: blocking, shared with the terminal and the shell (never O_NONBLOCK).
//
// Each descriptor has a queue of at most kMostWaiting bytes. A report is queued only
// after the caller asked for room (a GoTo is refused without it, so that the stored
// position never moves without its report queued); a note that finds no room is
// dropped and counted, and once the queue has emptied one line says how many.
// Connection lines and refusals are each held to kChatterPerSecond lines a second; once
// a second passes without one held back, a line counts those left out.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace puntamov::link {

class Output {
 public:
  static constexpr std::size_t kMostWaiting = std::size_t{1} << 20;
  // What a GoTo's report or a sync's note must find free before it is made.
  static constexpr std::size_t kReserve = 4096;
  static constexpr int kChatterPerSecond = 5;

  // Writes to `out_fd` and `err_fd`; notes get "NAME: " before them and a line end.
  Output(int out_fd, int err_fd, std::string name);
  // Waits for what is queued at most a moment (a paused terminal keeps the rest).
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool room_for_report() const;
  bool room_for_note() const;
  // Queued whole, also past the bound by at most kReserve (the room was asked first).
  void report(const std::string& text);
  // One line for standard error; dropped when there is no room.
  void note(const std::string& line);
  // Text for standard error as it is, without the name (the page's QR code, whose rows
  // must stay square), in its place among the notes; dropped when there is no room.
  void text(const std::string& text);
  // A connection line, a refusal: the same, each kind at most kChatterPerSecond a second.
  void chatter(const std::string& line);
  void refusal(const std::string& line);
  // Waits until both queues are empty, at most `ms` milliseconds; false if they are not.
  bool drain(int ms);

  struct State;

 private:
  void held(int kind, const std::string& line);

  std::shared_ptr<State> s_;
};

}  // namespace puntamov::link
