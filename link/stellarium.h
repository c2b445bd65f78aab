// Stellarium's binary telescope protocol: little-endian messages, each opened by its
// length and its type. A client sends a goto (20 bytes: length, type 0, the client's
// time in microseconds since 1970, RA with 2^32 for 24 hours, DEC with 2^30 for 90
// degrees); the mount sends its position (24 bytes: the same and a status, 0 for ok)
// about once a second, and Stellarium draws its reticle there.
//
// Only the framing lives here: what a goto means (the equinox of its place, the move)
// is the server's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace puntamov::link {

inline constexpr std::size_t kStellariumGotoLength = 20;
inline constexpr std::size_t kStellariumPositionLength = 24;
// A message longer than this (or shorter than its own header) is no message of the
// protocol: the connection is closed.
inline constexpr std::size_t kLongestStellariumMessage = 64;

// A place as the protocol carries it, in hours and degrees.
struct WirePlace {
  double ra_hours = 0;
  double dec_degrees = 0;
};

std::uint32_t wire_ra(double hours);
std::int32_t wire_dec(double degrees);
double hours_of_wire(std::uint32_t ra);
double degrees_of_wire(std::int32_t dec);

// The position message.
std::string stellarium_position(WirePlace place, std::int64_t micros_since_1970);

// The messages of one connection, whole, from bytes that may come in pieces.
class StellariumReader {
 public:
  // Calls `on_goto` for each whole goto; other types are skipped. False when the bytes
  // are no messages of the protocol (then the connection is closed).
  bool feed(std::string_view bytes, const std::function<void(WirePlace)>& on_goto);
  // A message begun and not yet whole.
  bool begun() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace puntamov::link
