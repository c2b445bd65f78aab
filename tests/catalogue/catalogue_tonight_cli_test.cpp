// `puntamov-catalogue tonight` as a user runs it: bad values are one line with the value
// quoted and write nothing, the site is kept beside the catalogue and used the next
// time, what it writes passes the check, and the sky of the bundled stars from 45N.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
namespace {

class TonightCli : public ToolTest {
 protected:
  TonightCli() : ToolTest("tonight") {}
};

const std::string kAt = "2026-12-25T21:00";

TEST_F(TonightCli, BadValuesAreOneLineWithTheValueAndWriteNothing) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string quoted;  // the value as the message quotes it
  } cases[] = {
      {{"--site", "95,7.69"}, 2, "'95,7.69'"},
      {{"--site", "45.07"}, 2, "'45.07'"},
      {{"--site", "45.07,190"}, 2, "'45.07,190'"},
      {{"--site", "45\x1b[2J,7"}, 2, "'45\\033[2J,7'"},  // a control byte as an escape
      {{"--site", "45,7", "--at", "2026-12-32T21:00"}, 2, "'2026-12-32T21:00'"},
      {{"--site", "45,7", "--at", "stasera"}, 2, "'stasera'"},
      {{"--site", "45,7", "--min-alt", "90"}, 2, "'90'"},
      {{"--site", "45,7", "--min-alt", "-6"}, 2, "'-6'"},
      {{"--site", "45,7", "--min-alt", "high"}, 2, "'high'"},
      {{"--site", "45,7", "--only", "stars,comets"}, 2, "'stars,comets'"},
      {{"--site", "45,7", "--sun-distance", "-1"}, 2, "'-1'"},
      {{"--site", "45,7", "--max-mag", "faint"}, 2, "'faint'"},
      {{}, 2, "'celest/Sito.txt'"},  // no site given and none kept
      {{"--site", "45,7", "--data", "no-such-dir"}, 1, "no-such-dir/bright-stars.csv"},
      {{"--site", "45,7", "-o", "no-such-dir/Stelle.txt"}, 1, "no-such-dir/Stelle.txt"},
  };
  const std::vector<std::string> before = listing();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tonight"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::find(args.begin(), args.end(), "--at") == args.end()) {
      args.push_back("--at");
      args.push_back(kAt);
    }
    const ToolRun r = run(args);
    const std::string what = c.args.empty() ? "(no site)" : c.args.back();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.quoted), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(listing(), before) << what;
  }
}

TEST_F(TonightCli, TheSiteIsKeptAndWhatItWritesPassesTheCheck) {
  const ToolRun first = run({"tonight", "--site", "45.07,7.69,240", "--at", kAt});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(std::regex_match(first.err,
                               std::regex("[1-9][0-9]* objects above 15° at 2026-12-25 21:00 CET "
                                          "from 45.07N 7.69E, [1-9][0-9]* left out below"
                                          "(; within 5′ of its record: [^\n]*)?\n"
                                          "(left out: [^\n]*\n)?")))
      << first.err;
  EXPECT_EQ(slurp(dir_ / "celest" / "Sito.txt"), "45.0700,7.6900,240\n");
  const std::string catalogue = slurp(dir_ / "celest" / "Stelle.txt");
  ASSERT_FALSE(catalogue.empty());
  EXPECT_EQ(catalogue.size() % 40, 0u);

  // The next night's run needs no --site, and the same moment gives the same catalogue.
  const ToolRun again = run({"tonight", "--at", kAt});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, first.err);
  EXPECT_EQ(slurp(dir_ / "celest" / "Stelle.txt"), catalogue);

  // The same moment with an offset instead of TZ.
  const ToolRun offset = run({"tonight", "--at", "2026-12-25T20:00Z", "-o", "celest/Z.txt"});
  ASSERT_EQ(offset.status, 0) << offset.err;
  EXPECT_EQ(slurp(dir_ / "celest" / "Z.txt"), catalogue);

  const ToolRun check = run({"check", "celest/Stelle.txt"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  // The planets and the Moon alone: Saturn stands in Pisces or Cetus that evening, the
  // Moon (two days past full) high in the east.
  const ToolRun bodies =
      run({"tonight", "--at", kAt, "--only", "planets,moon", "-o", "celest/P.txt"});
  ASSERT_EQ(bodies.status, 0) << bodies.err;
  const std::string p = slurp(dir_ / "celest" / "P.txt");
  EXPECT_NE(p.find("Luna        "), std::string::npos) << p;
  EXPECT_NE(p.find("Saturno     "), std::string::npos) << p;
  EXPECT_EQ(run({"check", "celest/P.txt"}).status, 0);
}

TEST_F(TonightCli, ACatalogueThatGoesToNoFileKeepsTheSiteInCelest) {
  // A FIFO or a device (-o /dev/null, /dev/stdout) has no folder of its own: the site
  // is kept in celest/ as for standard output, never beside the node (/dev as root).
  fs::create_directory(dir_ / "nodes");
  const fs::path fifo = dir_ / "nodes" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink("/dev/null", dir_ / "nodes" / "null");
  for (const char* output : {"nodes/fifo", "nodes/null", "-"}) {
    SCOPED_TRACE(output);
    fs::remove(dir_ / "celest" / "Sito.txt");
    const ToolRun r =
        run({"tonight", "--site", "45,7", "--at", kAt, "--only", "moon", "-o", output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir_ / "celest" / "Sito.txt"), "45.0000,7.0000,0\n");
    EXPECT_FALSE(fs::exists(dir_ / "nodes" / "Sito.txt"));
    fs::remove(dir_ / "nodes" / "Sito.txt");
  }
  std::string moon(4096, '\0');
  const ssize_t got = ::read(reader, moon.data(), moon.size());
  ::close(reader);
  EXPECT_EQ(got, 40);
  EXPECT_EQ(moon.substr(0, 12), "Luna        ");
}

TEST_F(TonightCli, StandardOutputNamedAsAFileKeepsTheSiteInCelest) {
  // The test's standard output is a regular file: -o /dev/stdout writes the catalogue
  // there, and the site goes to celest/, never beside the name (/dev/Sito.txt).
  const bool planted_before = fs::exists("/dev/Sito.txt");
  const ToolRun r = run({"tonight", "--site", "45,7", "--at", kAt, "-o", "/dev/stdout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 001 "), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "celest" / "Sito.txt"), "45.0000,7.0000,0\n");
  if (!planted_before) {
    EXPECT_FALSE(fs::exists("/dev/Sito.txt"));
  }
}

// The names the tool picks itself are drive C's paths, the working directory's, found as
// the program finds them: whoever may write the folder (another user who owns it) could
// plant a link out of it, a FIFO or a device at them, and have root's run replace a file
// elsewhere, wait for ever in an open, or show another file's first line. Each is
// refused before anything is read or written; a link inside drive C is followed.
TEST_F(TonightCli, TheNamesOfItsOwnAreFoundBeneathDriveC) {
  const fs::path outside = dir_.string() + "-outside";  // not beneath drive C
  const fs::path celest = dir_ / "celest";
  const std::string secret = "root:$6$hash-of-a-password:19000:0:99999:7:::";
  const std::string drive = "'" + dir_.string() + "'";
  // A tool run from its build names the source tree's sample drive C, which is there
  // (never an install directory that is not).
  const std::string sample =
      std::regex_replace(std::string(PUNTAMOV_SOURCE_DIR) + "/examples/drive-c",
                         std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  const std::string link_out = ": a link out of drive C " + drive;
  enum class Plant {
    CelestOut,
    CelestInside,
    CatalogueOut,
    CatalogueFifo,
    SiteOut,
    SiteFifo,
    SiteDevice,
    NoFolder
  };
  const std::vector<std::string> with_site = {"tonight", "--site", "45,7", "--at", kAt};
  const std::vector<std::string> kept_site = {"tonight", "--at", kAt};
  const struct {
    const char* what;
    Plant plant;
    std::vector<std::string> args;
    int status;
    std::string err;  // a regular expression for the whole of standard error
  } cases[] = {
      {"celest/ a link out", Plant::CelestOut, with_site, 1,
       "cannot write 'celest/Stelle.txt'" + link_out},
      {"Stelle.txt a link out", Plant::CatalogueOut, with_site, 1,
       "cannot write 'celest/Stelle.txt'" + link_out},
      {"a FIFO at Stelle.txt", Plant::CatalogueFifo, with_site, 1,
       "cannot write 'celest/Stelle.txt': not a regular file"},
      {"Sito.txt a link out, kept site read", Plant::SiteOut, kept_site, 1,
       "cannot open 'celest/Sito.txt'" + link_out},
      {"Sito.txt a link out, site given", Plant::SiteOut, with_site, 1,
       "cannot write 'celest/Sito.txt'" + link_out},
      {"Sito.txt a link to /dev/null", Plant::SiteDevice, with_site, 1,
       "cannot write 'celest/Sito.txt'" + link_out},
      {"Sito.txt a link to /dev/null, catalogue on stdout",
       Plant::SiteDevice,
       {"tonight", "--site", "45,7", "--at", kAt, "-o", "-"},
       1,
       "cannot write 'celest/Sito.txt'" + link_out},
      {"a FIFO at Sito.txt, kept site read", Plant::SiteFifo, kept_site, 1,
       "cannot open 'celest/Sito.txt': not a regular file"},
      {"a FIFO at Sito.txt, site given", Plant::SiteFifo, with_site, 1,
       "cannot write 'celest/Sito.txt': not a regular file"},
      {"no celest/", Plant::NoFolder, with_site, 1,
       "no 'celest/' in drive C " + drive + ": copy " + sample + " there, or give -o FILE"},
      {"no celest/, catalogue on stdout",
       Plant::NoFolder,
       {"tonight", "--site", "45,7", "--at", kAt, "-o", "-"},
       1,
       "no 'celest/' in drive C " + drive + ": copy " + sample + " there, or give -o FILE"},
      {"no celest/, kept site read", Plant::NoFolder, kept_site, 1,
       "no 'celest/' in drive C " + drive + ": copy " + sample + " there, or give -o FILE"},
      {"celest/ a link inside drive C", Plant::CelestInside, with_site, 0, ".*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(celest);
    fs::remove_all(dir_ / "real");
    fs::remove_all(outside);
    fs::create_directory(outside);
    std::ofstream(outside / "shadow", std::ios::binary) << secret << "\n";
    if (c.plant == Plant::CelestOut) {
      fs::create_directory_symlink(outside, celest);
    } else if (c.plant == Plant::CelestInside) {
      fs::create_directory(dir_ / "real");
      fs::create_directory_symlink("real", celest);
    } else if (c.plant != Plant::NoFolder) {
      fs::create_directory(celest);
    }
    if (c.plant == Plant::CatalogueOut)
      fs::create_symlink(outside / "shadow", celest / "Stelle.txt");
    if (c.plant == Plant::SiteOut) fs::create_symlink(outside / "shadow", celest / "Sito.txt");
    if (c.plant == Plant::SiteDevice) fs::create_symlink("/dev/null", celest / "Sito.txt");
    if (c.plant == Plant::CatalogueFifo) {
      ASSERT_EQ(::mkfifo((celest / "Stelle.txt").c_str(), 0600), 0);
    }
    if (c.plant == Plant::SiteFifo) {
      ASSERT_EQ(::mkfifo((celest / "Sito.txt").c_str(), 0600), 0);
    }
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_TRUE(std::regex_match(r.err, std::regex("puntamov-catalogue: " + c.err + "\n")))
          << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err.find("hash-of-a-password"), std::string::npos);
    // Nothing written outside drive C, nothing taken away there.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(outside)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"shadow"});
    EXPECT_EQ(slurp(outside / "shadow"), secret + "\n");
    if (c.plant == Plant::CelestInside) {
      EXPECT_TRUE(fs::is_symlink(celest));
      EXPECT_EQ(slurp(dir_ / "real" / "Sito.txt"), "45.0000,7.0000,0\n");
      EXPECT_GT(fs::file_size(dir_ / "real" / "Stelle.txt"), 0u);
    } else {
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(celest / "Stelle.txt")));
    }
  }
  fs::remove_all(outside);
  // A link the user names with -o is the user's, and followed as cp follows it.
  fs::remove_all(celest);
  fs::create_directory(celest);
  std::ofstream(dir_ / "outside.txt", std::ios::binary) << "keep me\n";
  fs::create_symlink(dir_ / "outside.txt", celest / "Named.txt");
  const ToolRun named = run({"tonight", "--site", "45,7", "--at", kAt, "-o", "celest/Named.txt"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(slurp(dir_ / "outside.txt"), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(celest / "Named.txt"));
}

TEST_F(TonightCli, AKeptSiteThatIsNoSiteIsToldInOneShortLine) {
  // What a damaged or foreign Sito.txt holds, shown quoted and cut short: never the
  // megabyte of a file that is no site, never a raw control byte.
  const struct {
    std::string bytes;
    std::string shown;  // after "celest/Sito.txt:1: not a site LAT,LON,HEIGHT: "
  } cases[] = {
      {"garbage\n", "'garbage'"},
      {"", "''"},
      {"\n45,7\n", "''"},
      {"45,7\x1b]2;x\a\n", "'45,7\\033]2;x\\a'"},
      {std::string(1 << 20, 'x'), "'" + std::string(64, 'x') + "'..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::ofstream(dir_ / "celest" / "Sito.txt", std::ios::binary) << c.bytes;
    const ToolRun r = run({"tonight", "--at", kAt});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "celest/Sito.txt:1: not a site LAT,LON,HEIGHT: " + c.shown + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "celest" / "Stelle.txt"));
  }
}

TEST_F(TonightCli, TheCatalogueNeverReplacesATableItReadsNorTheSite) {
  fs::create_directory(dir_ / "data");
  for (const char* t : {"bright-stars.csv", "messier.csv", "constellation-bounds.csv"})
    fs::copy_file(fs::path(PUNTAMOV_SOURCE_DIR) / "data" / t, dir_ / "data" / t);
  fs::create_symlink("../data/messier.csv", dir_ / "celest" / "M.txt");
  const std::vector<std::string> before = listing();
  for (const char* output : {"data/bright-stars.csv", "data/messier.csv",
                             "data/constellation-bounds.csv", "celest/M.txt"}) {
    SCOPED_TRACE(output);
    const ToolRun r =
        run({"tonight", "--site", "45,7", "--at", kAt, "--data", "data", "-o", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "puntamov-catalogue: cannot write '" + std::string(output) +
                         "': it is the file being read\n");
    EXPECT_EQ(listing(), before);
  }
  EXPECT_EQ(slurp(dir_ / "data" / "messier.csv"),
            slurp(fs::path(PUNTAMOV_SOURCE_DIR) / "data" / "messier.csv"));

  // Nor the kept site: by its name before it exists, by its inode through a link.
  const struct {
    std::vector<std::string> args;
    const char* output;
  } site_cases[] = {
      {{"--site", "45,7"}, "celest/Sito.txt"},
      {{"--site", "45,7"}, "celest/S.txt"},
      {{}, "celest/S.txt"},
  };
  fs::remove(dir_ / "celest" / "M.txt");
  for (const auto& c : site_cases) {
    SCOPED_TRACE(c.output);
    std::ofstream(dir_ / "celest" / "Sito.txt") << "45.0700,7.6900,240\n";
    fs::remove(dir_ / "celest" / "S.txt");
    if (std::string(c.output) == "celest/S.txt")
      fs::create_symlink("Sito.txt", dir_ / "celest" / "S.txt");
    const std::vector<std::string> kept = listing();
    std::vector<std::string> args = {"tonight", "--at", kAt, "--data", "data", "-o", c.output};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "puntamov-catalogue: cannot write '" + std::string(c.output) +
                         "': it is where the site is kept\n");
    EXPECT_EQ(listing(), kept);
    EXPECT_EQ(slurp(dir_ / "celest" / "Sito.txt"), "45.0700,7.6900,240\n");
  }
  fs::remove(dir_ / "celest" / "Sito.txt");
  const ToolRun fresh =
      run({"tonight", "--site", "45,7", "--at", kAt, "--data", "data", "-o", "celest/Sito.txt"});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "celest" / "Sito.txt"));
}

TEST_F(TonightCli, EveryCatalogueItWritesPassesTheCheck) {
  // Sites from pole to pole, day and night, the lowest and the highest altitude.
  const struct {
    std::string site, at, min_alt;
  } cases[] = {
      {"90,0", "2026-12-25T21:00", "-5"},
      {"89.9,-170", "2026-06-21T12:00Z", "15"},
      {"45.07,7.69,240", "2026-12-26T06:30", "15"},
      {"0,0", "2027-03-20T00:00Z", "-5"},
      {"-33.87,151.21,40", "2026-12-25T10:00Z", "30"},
      {"-90,0", "2026-06-21T00:00Z", "-5"},
      {"45,7", "2026-12-25T21:00", "80"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(
        {"tonight", "--site", c.site, "--at", c.at, "--min-alt", c.min_alt, "-o", "celest/T.txt"});
    ASSERT_EQ(r.status, 0) << c.site << ' ' << r.err;
    const ToolRun check = run({"check", "celest/T.txt"});
    EXPECT_EQ(check.status, 0) << c.site << ' ' << c.at << ' ' << check.out << check.err;
    EXPECT_EQ(slurp(dir_ / "celest" / "T.txt").size() % 40, 0u);
  }

  // Nothing up: no empty catalogue (which the check would refuse), status 1.
  fs::remove(dir_ / "celest" / "T.txt");
  const ToolRun none = run({"tonight", "--site", "45,7", "--at", "2026-12-25T21:00", "--min-alt",
                            "89", "--only", "planets", "-o", "celest/T.txt"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(
      std::regex_match(none.err, std::regex("0 objects above 89° at .*; no catalogue written\n"
                                            "left out: Mercurio never above 89° tonight, .*\n")))
      << none.err;
  EXPECT_FALSE(fs::exists(dir_ / "celest" / "T.txt"));
}

TEST_F(TonightCli, CanopusNeverRisesFrom45NorthSiriusDoes) {
  // Every second hour of a day: Canopo (DEC -52.7) never comes above 15 degrees from
  // 45N (its highest is -7.7); Sirio (DEC -16.7, highest 28.3) does at some hour.
  int sirio = 0;
  for (int h = 0; h < 24; h += 2) {
    const std::string at =
        "2026-12-25T" + std::string(h < 10 ? "0" : "") + std::to_string(h) + ":00";
    const ToolRun r =
        run({"tonight", "--site", "45,7.69", "--at", at, "--only", "stars", "--sun-distance", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string c = slurp(dir_ / "celest" / "Stelle.txt");
    EXPECT_EQ(c.find("Canopo      "), std::string::npos) << at;
    if (c.find("Sirio       ") != std::string::npos) ++sirio;
  }
  EXPECT_GT(sirio, 0);
}

}  // namespace

namespace {

// The ACL of a file as getfacl shows it (numeric, no header); "" where it cannot.
std::string acl_of(const fs::path& file) {
  std::string out;
  FILE* p = ::popen(("getfacl -cnp '" + file.string() + "' 2>/dev/null").c_str(), "r");
  for (int c; p != nullptr && (c = std::fgetc(p)) != EOF;) out.push_back(static_cast<char>(c));
  if (p != nullptr && ::pclose(p) != 0) out.clear();
  return out;
}

}  // namespace

// The catalogue and the site keep exactly what they had, as cp --preserve=all copies it:
// a default ACL on celest/ for another user gives them nothing they could not read
// before, and the old catalogue's own ACL entries and user attributes stay.
TEST_F(TonightCli, TheCatalogueAndTheSiteKeepExactlyTheirOldAcl) {
  const fs::path catalogue = dir_ / "celest" / "Stelle.txt";
  const fs::path site = dir_ / "celest" / "Sito.txt";
  std::ofstream(catalogue, std::ios::binary) << "old\r\n";
  std::ofstream(site, std::ios::binary) << "45,7\n";
  for (const fs::path& f : {catalogue, site}) fs::permissions(f, fs::perms(0640));
  if (std::system(
          ("setfacl -d -m u:65534:rw '" + (dir_ / "celest").string() + "' 2>/dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "no ACLs on this file system";
  const std::string plain = "user::rw-\ngroup::r--\nother::---\n\n";
  ASSERT_EQ(acl_of(catalogue), plain);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"tonight", "--site", "45,7", "--at", kAt},
                                             {"tonight", "--at", kAt, "-o", "celest/Stelle.txt"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(catalogue), "old\r\n");
    EXPECT_EQ(acl_of(catalogue), plain);
    EXPECT_EQ(acl_of(site), plain);
  }
  ASSERT_EQ(std::system(("setfacl -m u:65533:r '" + catalogue.string() + "'").c_str()), 0);
  const std::string own = acl_of(catalogue);
  ASSERT_NE(own.find("user:65533:r--"), std::string::npos) << own;
  const bool attributes = ::setxattr(catalogue.c_str(), "user.observer", "Anna", 4, 0) == 0;
  const ToolRun r = run({"tonight", "--at", kAt, "-o", "celest/Stelle.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(acl_of(catalogue), own);
  EXPECT_EQ(own.find("user:65534:"), std::string::npos);
  char value[16] = {};
  if (attributes) {
    EXPECT_EQ(::getxattr(catalogue.c_str(), "user.observer", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), "Anna");
  }
  EXPECT_EQ(fs::status(catalogue).permissions(), fs::perms(0640));
}

}  // namespace puntamov::catalogue::tool_test
