// A drive C of its own for each file test: a fresh host directory made the root of
// drive C, with helpers to put bytes on it and read them back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "files/channels.h"
#include "files/drive_c.h"
#include "files/sys.h"

namespace puntamov::testing_files {

class DriveCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/puntamov-drive-c-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    set_drive_c_root(root_);
    std::filesystem::create_directory(root_ + "/celest");
  }
  void TearDown() override {
    sys::clear_injections();
    try {
      close_all();
    } catch (...) {
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string host(const std::string& rel) const { return root_ + "/" + rel; }

  void put(const std::string& rel, const std::string& bytes) const {
    std::ofstream(host(rel), std::ios::binary) << bytes;
  }

  std::string get(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }

  // The names in a directory of drive C, sorted: to see that no new file stays behind.
  std::string listing(const std::string& rel) const {
    std::string out;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host(rel)))
      names.insert(e.path().filename().string());
    for (const auto& n : names) out += n + " ";
    return out;
  }

  std::string root_;
};

}  // namespace puntamov::testing_files

#include "tests/errors/error_of.h"
