#include "files/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/number_syntax.h"
#include "console/print.h"
#include "errors/messages.h"
#include "errors/run_error.h"
#include "files/drive_c.h"
#include "files/host_errors.h"
#include "files/host_file.h"
#include "files/store.h"
#include "files/sys.h"

namespace puntamov {

namespace {

using namespace err;

constexpr int kMaxChannel = 255;
constexpr std::size_t kBlockSize = 512;
constexpr int kDefaultRecordLength = 128;
constexpr char kEndOfData = 26;
// An item longer than this keeps only its start: a file without delimiters must not
// fill the memory, and a number is never read from more than its first 255 bytes.
constexpr std::size_t kMaxItemText = 4096;

// ---------------------------------------------------------------------------------------
// A channel.

struct Channel final : ItemSink {
  Mode mode = Mode::Input;
  std::string name;  // the path as the program gave it, for the errors it meets
  std::string normalised;
  int fd = -1;
  std::vector<char> buffer;  // 512 bytes, or the record for Random
  std::size_t count = 0;     // Input: bytes of the last block; Output: bytes waiting
  std::size_t pos = 0;       // Input: bytes of the block consumed
  std::uint8_t column = 0;   // Output: characters on the current line, modulo 256
  bool more_data = true;
  std::uint64_t read_so_far = 0;  // Input: bytes read from the file
  bool data_ended = false;        // Input: the end of the file or a byte 26 was met
  Store store;                    // Output: the file, stored whole when the channel closes

  std::vector<std::string_view*> fields;  // Random: texts bound to the buffer

  int position() const override { return column; }
  int width() const override { return kUnlimitedWidth; }
  void write(std::string_view bytes) override;
  void line_end() override { write("\r\n"); }

  void write_block();
  int peek();  // the next byte of an Input channel's data, or -1 at its end
};

std::array<std::unique_ptr<Channel>, kMaxChannel + 1> g_channels;
std::uint64_t g_input_limit = UINT64_MAX;
Channel* g_input = nullptr;

// Runs `work` on the file `file`: a run-time error it raises names that file, so that
// the end of the run can tell the operator which file of drive C to mend.
template <class Work>
auto on_file(std::string_view file, Work&& work) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (RunError& e) {
    e.name_file(file);
    throw;
  }
}

void Channel::write_block() {
  on_file(name, [&] { store.write(buffer.data(), count); });
  count = 0;
}

void Channel::write(std::string_view bytes) {
  for (char b : bytes) {
    if (count == buffer.size()) write_block();
    buffer[count++] = b;
    const auto u = static_cast<unsigned char>(b);
    if (u == '\r')
      column = 0;
    else if (u >= 32)
      ++column;
  }
}

int Channel::peek() {
  if (data_ended) return -1;
  if (pos == count) {
    const std::uint64_t allowed = g_input_limit - read_so_far;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), allowed));
    const ssize_t r = want == 0 ? 0 : sys::read(fd, buffer.data(), want);
    if (r < 0) on_file(name, [] { raise_error(run_error_for(HostOp::Read, errno)); });
    count = static_cast<std::size_t>(r);
    read_so_far += count;
    pos = 0;
    if (count == 0) {
      data_ended = true;
      more_data = false;
      return -1;
    }
  }
  if (buffer[pos] == kEndOfData) {
    data_ended = true;  // nothing after it is ever read
    more_data = false;
    return -1;
  }
  return static_cast<unsigned char>(buffer[pos]);
}

Channel* find(int channel) {
  if (channel < 1 || channel > kMaxChannel) return nullptr;
  return g_channels[static_cast<std::size_t>(channel)].get();
}

// ---------------------------------------------------------------------------------------
// Opening.

bool is_access_denied(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

void open_input(Channel& c, const HostPath& host) {
  if (!host.exists) raise_error(kFileNotFound);
  const int fd = open_in_drive_c(host.path, O_RDONLY, HostOp::OpenInput);
  require_regular_file(fd);
  c.fd = fd;
}

void open_random(Channel& c, const HostPath& host) {
  if (!host.exists) release(open_in_drive_c(host.path, O_WRONLY | O_CREAT, HostOp::OpenRandom));
  int fd = -1;
  for (int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
    fd = try_open_in_drive_c(host.path, access);
    if (fd >= 0 || !is_access_denied(errno)) break;
  }
  if (fd < 0) raise_error(run_error_for(HostOp::OpenRandom, errno));
  require_regular_file(fd);
  c.fd = fd;
}

// ---------------------------------------------------------------------------------------
// Closing.

// Closes one channel; returns 0 or the run-time error of its store.
int close_channel(Channel& c) {
  for (std::string_view* f : c.fields) *f = std::string_view{};
  if (c.mode == Mode::Output) {
    if (c.store.failed()) {
      c.store.abandon();
      return 0;  // already raised when the write failed
    }
    try {
      c.write_block();
    } catch (const RunError& e) {
      c.store.abandon();
      return e.number();
    }
    return c.store.commit();
  }
  release(c.fd);  // nothing was written through it
  return 0;
}

Channel& open_channel(int channel) {
  Channel* c = find(channel);
  if (c == nullptr) raise_error(kBadFileNameOrNumber);
  return *c;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The services.

namespace {

void open_on_channel(std::string_view path, int channel, int record_length, Mode mode) {
  // Opening can wait (a store's lock, a slow drive): what the program printed goes first.
  flush_screen();
  const DosPath dos = normalise_path(path);
  if (channel < 1 || channel > kMaxChannel) raise_error(kBadFileNameOrNumber);
  if (find(channel) != nullptr) raise_error(kFileAlreadyOpen);
  if (record_length != kNoRecordLength && record_length <= 0) raise_error(kIllegalFunctionCall);
  if (mode == Mode::Output) {
    for (const auto& c : g_channels)
      if (c && c->normalised == dos.normalised) raise_error(kFileAlreadyOpen);
  }
  auto c = std::make_unique<Channel>();
  c->mode = mode;
  c->name = path;
  c->normalised = dos.normalised;
  const int length = record_length == kNoRecordLength ? kDefaultRecordLength : record_length;
  c->buffer.assign(mode == Mode::Random ? static_cast<std::size_t>(length) : kBlockSize, 0);
  const HostPath host = locate(dos, mode == Mode::Input    ? HostOp::OpenInput
                                    : mode == Mode::Output ? HostOp::OpenOutput
                                                           : HostOp::OpenRandom);
  switch (mode) {
    case Mode::Input:
      open_input(*c, host);
      break;
    case Mode::Output:
      c->store.open(host);
      break;
    case Mode::Random:
      open_random(*c, host);
      break;
  }
  g_channels[static_cast<std::size_t>(channel)] = std::move(c);
}

}  // namespace

void open_file(std::string_view path, int channel, int record_length, Mode mode) {
  on_file(path, [&] { open_on_channel(path, channel, record_length, mode); });
}

void limit_input_reads(std::uint64_t bytes) { g_input_limit = bytes; }

void close_all() {
  // A store's syncs take the disk's time: the report goes to the screen before them.
  flush_screen();
  redirect_output(nullptr);
  g_input = nullptr;
  int first_error = 0;
  std::string first_file;
  for (auto& c : g_channels) {
    if (!c) continue;
    const int e = close_channel(*c);
    if (first_error == 0 && e != 0) {
      first_error = e;
      first_file = c->name;
    }
    c.reset();
  }
  if (first_error != 0) on_file(first_file, [&] { raise_error(first_error); });
}

void set_output_channel(int channel) {
  Channel& c = open_channel(channel);
  if (c.mode != Mode::Output) raise_error(kBadFileMode);
  redirect_output(&c);
}

void set_input_channel(int channel) {
  Channel& c = open_channel(channel);
  if (c.mode == Mode::Output) raise_error(kInputPastEnd);
  if (c.mode == Mode::Random) raise_error(kBadFileMode);
  g_input = &c;
}

void end_input_statement() { g_input = nullptr; }

namespace {

float read_item(Channel& c) {
  int b;
  while ((b = c.peek()) == ' ') ++c.pos;
  if (b < 0) raise_error(kInputPastEnd);
  std::string text;
  bool after_line_feed = false;
  for (;;) {
    b = c.peek();
    if (b < 0 || b == ' ' || b == ',' || (b == '\r' && !after_line_feed)) break;
    ++c.pos;
    const bool dropped = b == 0 || b == '\r';  // a NUL, or a CR straight after a LF
    after_line_feed = b == '\n';
    if (!dropped && text.size() < kMaxItemText) text.push_back(static_cast<char>(b));
  }
  if (b == ',') {
    ++c.pos;
  } else if (b == ' ') {
    while ((b = c.peek()) == ' ') ++c.pos;
    if (b == ',') {
      ++c.pos;
    } else if (b == '\r') {
      ++c.pos;
      if (c.peek() == '\n') ++c.pos;
    }
  } else if (b == '\r') {
    ++c.pos;
    if (c.peek() == '\n') ++c.pos;
  }
  // Nothing is looked at beyond the delimiter: the statement may end here, and a short
  // line must cost one read.
  return text.empty() ? 0.0f : text_to_single(text);
}

}  // namespace

float read_number_item() {
  if (g_input == nullptr) raise_error(kBadFileNameOrNumber);
  Channel& c = *g_input;
  return on_file(c.name, [&] { return read_item(c); });
}

void input_from_channel(int channel, std::initializer_list<float*> items) {
  set_input_channel(channel);
  struct EndOfStatement {
    ~EndOfStatement() { end_input_statement(); }
  } end;
  for (float* item : items) *item = read_number_item();
}

void map_record_field(int channel, int width, std::string_view& field) {
  Channel* c = find(channel);
  if (c == nullptr || c->mode != Mode::Random) raise_error(kBadFileMode);
  if (width < 0) raise_error(kIllegalFunctionCall);
  if (static_cast<std::size_t>(width) > c->buffer.size()) raise_error(kFieldTooWide);
  for (auto& other : g_channels) {
    if (other) std::erase(other->fields, &field);
  }
  field = std::string_view(c->buffer.data(), static_cast<std::size_t>(width));
  c->fields.push_back(&field);
}

void read_record(int channel, std::int32_t record_number) {
  if (record_number <= 0) raise_error(kBadRecordNumber);
  Channel& c = open_channel(channel);
  if (c.mode != Mode::Random) raise_error(kBadFileMode);
  const std::int64_t offset = (std::int64_t{record_number} - 1) * std::int64_t(c.buffer.size());
  if (offset > INT32_MAX) raise_error(kBadRecordNumber);
  // One read of L bytes: fewer bytes mean that the record reaches past the end.
  const ssize_t r = sys::pread(c.fd, c.buffer.data(), c.buffer.size(), static_cast<off_t>(offset));
  if (r < 0) on_file(c.name, [] { raise_error(run_error_for(HostOp::Read, errno)); });
  const auto got = static_cast<std::size_t>(r);
  c.more_data = true;
  if (got < c.buffer.size()) {
    std::fill(c.buffer.begin() + static_cast<std::ptrdiff_t>(got), c.buffer.end(), '\0');
    c.more_data = false;
  }
}

std::int16_t at_end_of_file(int channel) {
  Channel& c = open_channel(channel);
  switch (c.mode) {
    case Mode::Random:
      return c.more_data ? 0 : -1;
    case Mode::Output:
      raise_error(kBadFileMode);
    case Mode::Input:
      return c.peek() < 0 ? -1 : 0;
  }
  return 0;
}

std::int32_t record_number_of(float cursor) {
  const double n = std::nearbyint(static_cast<double>(cursor));  // halves to even
  if (!(n >= INT32_MIN && n <= INT32_MAX)) raise_error(kBadRecordNumber);
  return static_cast<std::int32_t>(n);
}

}  // namespace puntamov
