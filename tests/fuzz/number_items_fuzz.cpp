// Fuzz target: number items read from a file on an Input channel.
//
// Input: the first byte gives the number of items of a first input statement (1 to 8);
// the rest is the file, read by that statement and then by a second one of six items
// on the same channel, as the last-position file is read. The channel reads the file
// in 512-byte blocks; the reference below reads the same rules straight from the
// whole file in memory, so the two must give the same values and the same run-time
// error at the same item, wherever the blocks happen to end. Every value stored is
// finite; the only errors are 62 "Input past end of file", 6 "Overflow" and 13 "Type
// mismatch"; and the file is never changed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/number_syntax.h"
#include "files/channels.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_drive_c.h"

namespace puntamov::fuzz {
namespace {

// The item rules on the whole file: the data ends at the end of the file or at a byte 26.
class Reference {
 public:
  explicit Reference(std::string_view file) : data_(file.substr(0, file.find('\x1a'))) {}

  // One item: its value, or the run-time error it raises.
  float item(int& error) {
    while (peek() == ' ') ++pos_;
    if (peek() < 0) {
      error = 62;
      return 0;
    }
    std::string text;
    int b;
    bool after_line_feed = false;
    for (;; ++pos_) {
      b = peek();
      if (b < 0 || b == ' ' || b == ',') break;
      if (b == '\r' && !after_line_feed) break;
      // A NUL is dropped, and so is a carriage return right after a line feed.
      if (b != 0 && b != '\r') text += static_cast<char>(b);
      after_line_feed = b == '\n';
    }
    if (b == ',') {
      ++pos_;
    } else if (b == ' ') {
      while (peek() == ' ') ++pos_;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == '\r') {
        take_line_end();
      }
    } else if (b == '\r') {
      take_line_end();
    }
    float v = 0;
    error = error_of([&] { v = text_to_single(text); });
    return v;
  }

 private:
  int peek() const { return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_]) : -1; }
  void take_line_end() {
    ++pos_;
    if (peek() == '\n') ++pos_;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

struct Outcome {
  std::vector<float> values;  // the items stored before the error, if any
  int error = 0;
};

Outcome read_by_channel(int first_count) {
  Outcome out;
  out.error = error_of([&] {
    open_file("c:\\celest\\data", 1, kNoRecordLength, Mode::Input);
    for (int count : {first_count, 6}) {
      set_input_channel(1);
      struct End {
        ~End() { end_input_statement(); }
      } end;
      for (int i = 0; i < count; ++i) out.values.push_back(read_number_item());
    }
  });
  const int close_error = error_of([] { close_all(); });
  FUZZ_CHECK(close_error == 0, "closing the Input channel raised " + std::to_string(close_error));
  return out;
}

Outcome read_by_reference(std::string_view file, int first_count) {
  Outcome out;
  Reference ref(file);
  for (int i = 0; i < first_count + 6; ++i) {
    const float v = ref.item(out.error);
    if (out.error != 0) break;
    out.values.push_back(v);
  }
  return out;
}

std::string describe(const Outcome& o) {
  std::string s;
  for (float v : o.values) s += std::to_string(v) + " ";
  return s + "error " + std::to_string(o.error);
}

}  // namespace
}  // namespace puntamov::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  puntamov::fuzz::make_drive_c();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace puntamov::fuzz;
  if (size < 1) return 0;
  const int first_count = 1 + data[0] % 8;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  put_file("celest/data", file);

  const Outcome got = read_by_channel(first_count);
  const Outcome want = read_by_reference(file, first_count);
  const auto ctx = [&] {
    return "file " + shown(file) + " first statement " + std::to_string(first_count) +
           " items: channel " + describe(got) + ", reference " + describe(want);
  };
  FUZZ_CHECK(got.error == 0 || got.error == 62 || got.error == 6 || got.error == 13, ctx());
  FUZZ_CHECK(got.error == want.error, ctx());
  FUZZ_CHECK(got.values.size() == want.values.size(), ctx());
  for (std::size_t i = 0; i < got.values.size(); ++i) {
    FUZZ_CHECK(std::isfinite(got.values[i]), ctx());
    FUZZ_CHECK(std::memcmp(&got.values[i], &want.values[i], sizeof(float)) == 0, ctx());
  }
  FUZZ_CHECK(get_file("celest/data") == file, ctx() + " the file changed");
  return 0;
}
