#include "errors/run_error.h"

#include <cstring>

#include "errors/ending.h"
#include "errors/messages.h"

namespace puntamov {

namespace detail {
Site g_site{};
}

namespace {

// FNV-1a over the file's base name: the block number must not depend on where the
// source tree was checked out.
std::uint16_t block_of(const char* file) {
  if (file == nullptr) return 0;
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  std::uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 16777619u;
  }
  return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

}  // namespace

Address address_of(Site site) {
  return Address{block_of(site.file), static_cast<std::uint16_t>(site.line)};
}

RunError::RunError(std::string_view text, Site site)
    : number_(kExitFatal), site_(site), text_(text) {}

std::string_view RunError::text() const { return text_.empty() ? error_text(number_) : text_; }

const char* RunError::what() const noexcept { return text().data(); }

void raise_error(int number) { throw RunError(number, detail::g_site); }

void raise_fatal(std::string_view text) { throw RunError(text, detail::g_site); }

}  // namespace puntamov
