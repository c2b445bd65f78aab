// A mount for the link's protocol tests: it records what it is asked and answers as
// told; and the comparison of the hour and degree parts the protocols read.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/mount.h"

namespace puntamov::link {

// A mount that records what it is asked and answers as told.
class RecordingMount final : public Mount {
 public:
  Place at{10.5, -20.25};
  Outcome next{true, "", false};
  std::optional<Horizon> horizon_now;
  SiteClock clock;
  std::vector<std::pair<std::string, Target>> calls;

  Place position() override { return at; }
  Outcome go_to(const Target& t, const std::string& c) override {
    calls.push_back({"goto " + c, t});
    return next;
  }
  Outcome sync(const Target& t, const std::string& c) override {
    calls.push_back({"sync " + c, t});
    return next;
  }
  SiteClock site_clock() override { return clock; }
  std::optional<Horizon> horizon() override { return horizon_now; }
};

inline bool same(const star_record::RaParts& a, const star_record::RaParts& b) {
  return a.h == b.h && a.m == b.m && a.s == b.s && a.tenths == b.tenths;
}
inline bool same(const star_record::DecParts& a, const star_record::DecParts& b) {
  return a.south == b.south && a.d == b.d && a.m == b.m && a.s == b.s;
}

}  // namespace puntamov::link
