// The LX200 command set as the link answers it, one session per connection (or per
// serial line): the bytes a client sends in, the answers out. A command is ':' ... '#',
// the one exception the ACK byte 0x06; several may come in one read and one may come
// in pieces. The commands are rows of a table (lx200.cpp): the text they start with
// and what answers them.
//
// Places are of date, as the planetarium gives them and as the catalogue that
// `tonight` writes holds them. The session keeps the target of its client: :Sr and :Sd
// set each half, :MS# moves there and :CM# syncs there, both through the Mount.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "link/mount.h"

namespace puntamov::link {

// The longest command text the link waits for: more bytes without a '#' close the
// connection.
inline constexpr std::size_t kLongestLx200Line = 64;

// An RA as :Sr gives it ("HH:MM:SS", "HH:MM.T", "HH:MM:SS.S", with or without a blank
// before it), rounded as a record holds it. Nothing for a value out of range or not a
// time at all.
std::optional<star_record::RaParts> parse_lx200_ra(std::string_view text);
// A DEC as :Sd gives it ("sDD*MM:SS", "sDD*MM", with '*', ':', '\'' or the byte 0xDF
// after the degrees). Nothing for |DEC| over 90 degrees or anything that is not a DEC.
std::optional<star_record::DecParts> parse_lx200_dec(std::string_view text);

// The place as :GR# and :GD# answer it, in high or low precision, without the '#'.
std::string lx200_ra_text(double hours, bool high_precision);
std::string lx200_dec_text(double degrees, bool high_precision);

class Lx200Session {
 public:
  Lx200Session(Mount& mount, std::string client) : mount_(mount), client_(std::move(client)) {}

  // Takes the bytes the client sent and appends the answers to `out`. False when the
  // client must be dropped: a command longer than kLongestLx200Line.
  bool feed(std::string_view bytes, std::string& out);
  // The same for at most `most` whole commands (the ACK byte is one), of which at most
  // `most_moves` GoTos and syncs (a store each): the bytes taken (all of them when fewer
  // commands came), the commands answered, whether a GoTo or sync waits (`held`: its
  // '#' was not taken) and whether the client must be dropped.
  struct Fed {
    std::size_t used = 0;
    int commands = 0;
    bool held = false;
    bool too_long = false;
  };
  Fed feed_some(std::string_view bytes, std::string& out, int most,
                int most_moves = std::numeric_limits<int>::max());
  // A command begun and not yet ended by its '#'.
  bool begun() const { return !pending_.empty(); }
  // As a new connection starts: no half command, no target, high precision.
  void reset();

  // What the table's rows reach (lx200.cpp).
  struct Access;

 private:
  void command(std::string_view text, std::string& out);

  Mount& mount_;
  std::string client_;
  std::string pending_;  // bytes since the last '#'
  std::optional<star_record::RaParts> ra_;
  std::optional<star_record::DecParts> dec_;
  bool high_precision_ = true;
};

}  // namespace puntamov::link
