/*
 * Turns places into fixed-point wire numbers and back, builds the position message, and cuts a
 * byte stream into gotos. Outgoing values pass through wire_ra and wire_dec into put; incoming
 * bytes gather in pending_ until a message is whole, then little_endian reads its fields. Only
 * pending_ lasts from one feed to the next.
 */
#include "link/stellarium.h"

#include <cmath>

namespace puntamov::link {

namespace {

constexpr double kRaUnits = 4294967296.0;   // 2^32 for 24 hours
constexpr double kDecUnits = 1073741824.0;  // 2^30 for 90 degrees

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

void put(std::string& out, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::uint32_t wire_ra(double hours) {
  if (!std::isfinite(hours)) return 0;
  const double turns = hours / 24 - std::floor(hours / 24);
  // Just under 24 hours can round up to 2^32, which the mask wraps to 0; -6 hours is 0.75 of a
  // turn, 0xC0000000.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(turns * kRaUnits)) &
                                    0xFFFFFFFFu);
}

std::int32_t wire_dec(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  degrees = std::fmax(-90.0, std::fmin(90.0, degrees));
  return static_cast<std::int32_t>(std::llround(degrees / 90 * kDecUnits));
}

double hours_of_wire(std::uint32_t ra) { return ra / kRaUnits * 24; }
double degrees_of_wire(std::int32_t dec) { return dec / kDecUnits * 90; }

std::string stellarium_position(WirePlace place, std::int64_t micros_since_1970) {
  std::string out;
  put(out, kStellariumPositionLength, 2);
  put(out, 0, 2);
  put(out, static_cast<std::uint64_t>(micros_since_1970), 8);
  put(out, wire_ra(place.ra_hours), 4);
  put(out, static_cast<std::uint32_t>(wire_dec(place.dec_degrees)), 4);
  put(out, 0, 4);  // status: ok
  return out;
}

bool StellariumReader::feed(std::string_view bytes, const std::function<void(WirePlace)>& on_goto) {
  pending_.append(bytes);
  std::size_t at = 0;
  while (pending_.size() - at >= 4) {
    const std::size_t length = little_endian(pending_, at, 2);
    const std::size_t type = little_endian(pending_, at + 2, 2);
    // Checked before waiting for the rest: a length of 0 would never move `at` on.
    if (length < 4 || length > kLongestStellariumMessage) return false;
    if (pending_.size() - at < length) break;
    if (type == 0 && length >= kStellariumGotoLength) {
      const auto ra = static_cast<std::uint32_t>(little_endian(pending_, at + 12, 4));
      const auto dec = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(little_endian(pending_, at + 16, 4)));
      on_goto({hours_of_wire(ra), degrees_of_wire(dec)});
    }
    at += length;
  }
  // One erase for all handled messages: of 30 bytes opening with a 20-byte goto, the last 10 stay
  // for the next call.
  pending_.erase(0, at);
  return true;
}

}  // namespace puntamov::link
