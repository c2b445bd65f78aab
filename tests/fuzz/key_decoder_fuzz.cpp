// Fuzz target: the key decoder on arbitrary terminal bytes.
//
// The first two bytes of an input choose a split point; the rest is what the terminal
// sent. The same bytes are decoded in one read, in two reads split at that point, and
// one byte per read, all without a pause between the reads (no Esc delay runs out), so
// all three must give the same keys. Then the Esc delay runs out once at the end
// (expire), after which nothing may be held. Separately, a pause exactly at the split
// point (expire between the two reads) must give what the two parts give on their own:
// whatever was held is resolved by the delay, and what comes after it is new typing.
//
// After every read the decoder holds at most kMaxSequence bytes, and no read or
// expire yields more keys than the bytes it was given and held: each key is made of
// at least one byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"
#include "tests/fuzz/fuzz_check.h"

namespace puntamov::fuzz {
namespace {

std::string describe(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%u/%u/%u", s.empty() ? "" : " ", k.code, k.mods, k.alt_byte);
    s += buf;
  }
  return "[" + s + "]";
}

// Feeds `bytes` as one read and checks the bound on what the decoder holds.
void read(KeyDecoder& d, std::string_view bytes, std::vector<Key>& out, std::string_view all) {
  const std::size_t before = out.size();
  const std::size_t held = d.buffered();
  d.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  FUZZ_CHECK(d.buffered() <= KeyDecoder::kMaxSequence,
             "bytes " + shown(all) + " read " + shown(bytes) + " left " +
                 std::to_string(d.buffered()) + " bytes held");
  FUZZ_CHECK(out.size() - before <= held + bytes.size(),
             "bytes " + shown(all) + " read " + shown(bytes) + " gave more keys than bytes");
}

// The delay runs out: everything held is resolved and nothing stays.
void pause(KeyDecoder& d, std::vector<Key>& out, std::string_view all) {
  const std::size_t held = d.buffered();
  const std::size_t before = out.size();
  d.expire(out);
  FUZZ_CHECK(!d.pending() && d.buffered() == 0,
             "bytes " + shown(all) + " still pending after expire");
  FUZZ_CHECK(out.size() - before <= held, "bytes " + shown(all) + " expire made up keys");
}

std::vector<Key> decode_alone(std::string_view bytes) {
  KeyDecoder d;
  std::vector<Key> out;
  read(d, bytes, out, bytes);
  pause(d, out, bytes);
  return out;
}

}  // namespace
}  // namespace puntamov::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace puntamov;
  using namespace puntamov::fuzz;
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t cut =
      bytes.empty() ? 0 : (std::size_t{data[0]} << 8 | data[1]) % (bytes.size() + 1);
  const std::string_view first = bytes.substr(0, cut);
  const std::string_view second = bytes.substr(cut);

  const std::vector<Key> whole = decode_alone(bytes);

  KeyDecoder split;
  std::vector<Key> split_keys;
  read(split, first, split_keys, bytes);
  read(split, second, split_keys, bytes);
  pause(split, split_keys, bytes);
  FUZZ_CHECK(split_keys == whole, "bytes " + shown(bytes) + " split after " + std::to_string(cut) +
                                      ": " + describe(split_keys) + " whole: " + describe(whole));

  KeyDecoder single;
  std::vector<Key> single_keys;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    read(single, bytes.substr(i, 1), single_keys, bytes);
  pause(single, single_keys, bytes);
  FUZZ_CHECK(single_keys == whole, "bytes " + shown(bytes) + " byte by byte: " +
                                       describe(single_keys) + " whole: " + describe(whole));

  KeyDecoder paused;
  std::vector<Key> paused_keys;
  read(paused, first, paused_keys, bytes);
  pause(paused, paused_keys, bytes);
  read(paused, second, paused_keys, bytes);
  pause(paused, paused_keys, bytes);
  std::vector<Key> parts = decode_alone(first);
  const std::vector<Key> rest = decode_alone(second);
  parts.insert(parts.end(), rest.begin(), rest.end());
  FUZZ_CHECK(paused_keys == parts, "bytes " + shown(bytes) + " paused after " +
                                       std::to_string(cut) + ": " + describe(paused_keys) +
                                       " parts: " + describe(parts));

  // After it all the decoder is as new: F1 reads as F1.
  std::vector<Key> f1;
  read(paused, "\x1bOP", f1, bytes);
  FUZZ_CHECK(f1.size() == 1 && f1[0] == Key::fn(1), "bytes " + shown(bytes) + " left state behind");
  return 0;
}
