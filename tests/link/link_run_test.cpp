// The link run as a user runs it: its command line, its GoTo against the program's own
// run on a one-record catalogue, the position it reports, its refusals, bad clients,
// Stellarium over a socket, and its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "calc/star_record_layout.h"
#include "tests/e2e/browser_checks.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"
#include "tests/link/link_harness.h"

namespace puntamov::link_test {
namespace {

// For a string of blanks only, or an empty one, find_last_not_of gives npos; npos + 1 wraps to 0,
// so erase(0) leaves the empty string.
std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The lines of the move report on a screen, from "P.Iniziale" to "Passi in DEC".
std::vector<std::string> report_of(const std::vector<std::string>& rows) {
  // Stays empty when the opening line is not on the screen, which is why the caller asserts that
  // the report is not empty before it compares.
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& row : rows) {
    const std::string r = rtrim(row);
    // Set before the test below, so the opening line itself is kept; the closing line is likewise
    // pushed before the break, and rows under it are ignored.
    if (r.starts_with("P.Iniziale Exp. in Secondi AR")) in = true;
    if (!in) continue;
    out.push_back(r);
    if (r.ends_with(" Passi in DEC")) break;
  }
  return out;
}

// What one run leaves behind, in the form the link's run is compared with: the report's lines
// without trailing blanks, and the bytes of the position file, with no value if there is no such
// file.
struct ProgramOutcome {
  std::vector<std::string> report;
  std::optional<std::string> stored;
};

// The program itself: the star browser on a one-record catalogue, F1, then F3.
ProgramOutcome program_run(const std::string& position, const std::string& record) {
  // The run gets its own files: the starting position and a catalogue holding just this record, so
  // the star on the page can only be the place under test.
  e2e::RunOptions o;
  o.files = {{"celest/UltPos", position}, {"celest/Stelle.txt", record}};
  e2e::PtyRun run(o);
  // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
  // void. A failure here still goes on to the return.
  EXPECT_TRUE(e2e::browser::in_browser(run));
  EXPECT_TRUE(e2e::browser::page(run, e2e::browser::kF1, e2e::browser::star_line(record)));
  run.send(e2e::browser::kF3);
  EXPECT_EQ(run.wait_exit(), e2e::ExitStatus::exited(0));
  return {report_of(run.rows()), run.read_file("celest/UltPos")};
}

// Builds a catalogue line for a place; name, number, constellation and magnitude are fixed
// fillers, and only the coordinates differ from one call to the next.
std::string record_at(const star_record::RaParts& ra, const star_record::DecParts& dec) {
  star_record::RecordFields f;
  f.name = "Prova";
  f.number = "001";
  f.constellation = "Ori";
  f.ra_h = ra.h, f.ra_m = ra.m, f.ra_s = ra.s, f.ra_tenths = ra.tenths;
  f.south = dec.south, f.dec_d = dec.d, f.dec_m = dec.m, f.dec_s = dec.s;
  f.magnitude = "1.0";
  return star_record::write_record(f);
}

// A GoTo as INDI's drivers send it: the answers "1", "1" and "0".
void go_to(Client& c, const std::string& ra, const std::string& dec) {
  // All three commands go in one send, so the link has to split them itself. A failed ASSERT
  // leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(c.send(":Sr" + ra + "#:Sd" + dec + "#:MS#"));
  // These three answers have no '#' behind them, so they are read by count. A refused :MS# would
  // give '1' as the third character, followed by a text that ends in '#'.
  EXPECT_EQ(c.read(3), "110");
}

std::string position_of(Client& c) {
  // Both answers come back joined with their '#' kept, as in "10:30:00#+20*15:00#".
  c.send(":GR#:GD#");
  return c.read_answer(2);
}

// ---------------------------------------------------------------------------------------

TEST(LinkCommandLine, HelpVersionAndOneLineForBadUsage) {
  {
    // The false goes with the runs that end by themselves and with the -q run, which announces no
    // port; runs expected to serve clients at once leave it out.
    LinkRun run({"--help"}, {}, false);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_TRUE(run.out().starts_with("Usage: puntamov-link [-C DIR]")) << run.out();
  }
  {
    LinkRun run({"--version"}, {}, false);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.out(), "puntamov-link " PUNTAMOV_VERSION "\n");
  }
  const std::vector<std::vector<std::string>> bad = {
      {"--lx200=70000"},
      {"--lx200=abc"},
      {"--stellarium="},
      {"--bind="},
      {"--stellarium-equinox=b1950"},
      {"--serial="},
      {"--frobnicate"},
      {"-x"},
      {"--quiet=yes"},
      {"extra"},
      {"--lx200"},
      {"--http=abc"},
      {"--http=65536"},
      {"--plan="},
  };
  // Bad usage ends with status 2 and a pointer to the help. A well-formed command line whose
  // listener or drive cannot be used ends with status 1, in a later test.
  for (const auto& args : bad) {
    LinkRun run(args, {}, false);
    EXPECT_EQ(run.wait_exit(), 2) << args[0];
    const std::vector<std::string> lines = lines_of(run.err());
    ASSERT_EQ(lines.size(), 1u) << args[0] << ": " << run.err();
    EXPECT_TRUE(lines[0].starts_with("puntamov-link: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("(see 'puntamov-link --help')")) << lines[0];
    EXPECT_TRUE(run.out().empty());
  }
}

TEST(LinkCommandLine, FirstLineNamesTheListenersAndOffTurnsOneOff) {
  // Port 0 lets the kernel choose a free port, so runs side by side do not collide; the number
  // really taken is what the first line must show.
  LinkRun both({"--lx200=0", "--stellarium=0"});
  EXPECT_GT(both.lx200_port(), 0);
  EXPECT_GT(both.stellarium_port(), 0);
  EXPECT_EQ(both.err(), "puntamov-link: LX200 on 127.0.0.1:" + std::to_string(both.lx200_port()) +
                            ", Stellarium on 127.0.0.1:" + std::to_string(both.stellarium_port()) +
                            "\n");
  LinkRun one({"--lx200=0", "--stellarium=off"});
  EXPECT_GT(one.lx200_port(), 0);
  // Here 0 stands for a listener that was turned off, as no listening socket ever has port 0.
  EXPECT_EQ(one.stellarium_port(), 0);
  EXPECT_EQ(one.stop(SIGINT), 0);
  EXPECT_EQ(both.stop(SIGTERM), 0);
}

TEST(LinkCommandLine, QuietKeepsOnlyTheProblems) {
  LinkRun run({"-q", "--lx200=0", "--stellarium=off"}, {}, false);
  // Nothing says where it listens: the kernel tells which port its socket took.
  int port = 0;
  // Joins two views of the kernel: the process's descriptors, whose links read "socket:[inode]",
  // and the table of TCP sockets, which lists the inode with the local port. It is called again
  // until a port turns up, since the socket may not be open yet at the first look.
  const auto listening_port = [&] {
    std::set<std::string> sockets;
    std::error_code ec;
    // With the error code, a process whose directory cannot be opened gives an empty loop instead
    // of an exception; the next call tries again.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", ec))
      sockets.insert(fs::read_symlink(fd.path(), ec).string());
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    // The first line of the table holds the column titles.
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      // The port follows the colon in hexadecimal: a local column ending in ":1F90" gives 8080.
      // Without the inode check the port of any other listening process could be taken.
      if (state == "0A" && sockets.count("socket:[" + inode + "]"))  // listening, and its own
        port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    }
    return port != 0;
  };
  ASSERT_TRUE(run.wait_for(listening_port, kLimit, Millis{20}));
  {
    Client c(port);
    EXPECT_EQ(position_of(c), "00:00:00#+00*00:00#");  // no position: a problem, told
  }
  EXPECT_EQ(run.stop(), 0);
  const std::vector<std::string> lines = lines_of(run.err());
  // Exactly one line proves both halves: the listeners' line is gone under -q, and the report of a
  // missing position still gets through.
  ASSERT_EQ(lines.size(), 1u) << run.err();
  EXPECT_NE(lines[0].find("no position to report"), std::string::npos);
}

TEST(LinkCommandLine, AListenerThatCannotBeOpenedIsOneLineAndStatus1) {
  // Kept running to the end of the test, so that its port is still taken when the first case asks
  // for it.
  LinkRun first({"--lx200=0", "--stellarium=off"});
  const std::vector<std::vector<std::string>> cases = {
      {"--lx200=" + std::to_string(first.lx200_port()), "--stellarium=off"},  // in use
      {"--bind=300.1.2.3", "--lx200=0"},                                      // no address
      {"--bind=192.0.2.1", "--lx200=0"},                                      // not ours
  };
  {
    LinkRun run({"--lx200=0"}, fs::path("/nonexistent/drive"), false);
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_EQ(run.err(),
              "puntamov-link: cannot use '/nonexistent/drive' as drive C: No such file "
              "or directory\n");
  }
  for (const auto& args : cases) {
    LinkRun run(args, {}, false);
    EXPECT_EQ(run.wait_exit(), 1) << args[0];
    // The last two cases leave Stellarium at its default, yet one line about LX200 is expected:
    // the first listener that fails ends the run.
    EXPECT_EQ(lines_of(run.err()).size(), 1u) << run.err();
    EXPECT_TRUE(run.err().starts_with("puntamov-link: cannot listen for LX200")) << run.err();
  }
}

// ---------------------------------------------------------------------------------------

struct GotoCase {
  const char* what;
  // An eight-character right ascension is in full precision and must come back as sent. The short
  // form "18:36.9" comes back as 18:36:54, because 0.9 of a minute is 54 seconds.
  std::string ra, dec;  // as the client sends them
  // The same place as the catalogue record needs it, split by hand so that the link's own parsing
  // of the client's text is checked against something independent.
  star_record::RaParts record_ra;
  // The sign is a field of its own: for "-00*30:15" the degrees are 0 and cannot carry a minus.
  star_record::DecParts record_dec;
};

// Each place is reached twice from the same starting position, once by the program and once by the
// link, and both the printed report and the stored bytes must be equal.
TEST(LinkGoTo, ReportAndStoreAreTheProgramsOwnForTheSamePlace) {
  const GotoCase cases[] = {
      {"north", "10:30:00", "+20*15:00", {10, 30, 0, 0}, {false, 20, 15, 0}},
      {"south", "06:23:57", "-52*41:44", {6, 23, 57, 0}, {true, 52, 41, 44}},
      {"just south of the equator", "12:00:00", "-00*30:15", {12, 0, 0, 0}, {true, 0, 30, 15}},
      {"near 0 h", "00:00:01", "+01*00:00", {0, 0, 1, 0}, {false, 1, 0, 0}},
      {"near 24 h", "23:59:59", "-89*59:59", {23, 59, 59, 0}, {true, 89, 59, 59}},
      {"low precision", "18:36.9", "+38*47", {18, 36, 54, 0}, {false, 38, 47, 0}},
      {"the position itself", "05:30:00", "+45*10:20", {5, 30, 0, 0}, {false, 45, 10, 20}},
  };
  for (const GotoCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome program = program_run(kPosition, record_at(c.record_ra, c.record_dec));
    ASSERT_FALSE(program.report.empty());

    LinkRun run({"--lx200=0", "--stellarium=off"});
    // Written after the link has started: it reads the position when a client needs it, not once
    // at the start.
    write_file(run.drive_c() / "celest/UltPos", kPosition);
    Client client(run.lx200_port());
    go_to(client, c.ra, c.dec);
    // The report's last line is awaited because the client's answers and standard output are
    // separate channels; comparing earlier could see half a report.
    ASSERT_TRUE(run.wait_out(" Passi in DEC\n")) << run.out() << run.err();
    const std::vector<std::string> out = lines_of(run.out());
    ASSERT_GE(out.size(), 2u);
    EXPECT_TRUE(out[0].starts_with("LX200 127.0.0.1:")) << out[0];
    EXPECT_NE(out[0].find(": GoTo AR "), std::string::npos) << out[0];
    // Only the first line, which names the client and the place, is the link's own. From the
    // second line on the output must be the program's report with nothing added.
    EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()), program.report);
    EXPECT_EQ(run.file("celest/UltPos"), program.stored);
    // The position reported is the one stored.
    EXPECT_EQ(position_of(client),
              c.ra.size() == 8 ? c.ra + "#" + c.dec + "#" : "18:36:54#+38*47:00#");
    EXPECT_EQ(run.stop(), 0);
  }
}

TEST(LinkGoTo, SyncStoresWithoutAReportAndMakesTheFirstPosition) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  Client client(run.lx200_port());
  // No position yet: 0,0 and one line on standard error however often it is asked.
  EXPECT_EQ(position_of(client), "00:00:00#+00*00:00#");
  EXPECT_EQ(position_of(client), "00:00:00#+00*00:00#");
  ASSERT_TRUE(run.wait_err("no position to report"));
  // A GoTo is refused as the program refuses to start; nothing is written.
  ASSERT_TRUE(client.send(":Sr10:30:00#:Sd+20*15:00#:MS#"));
  // The place itself is accepted, two '1' answers; the refusal is the answer to :MS# alone and
  // starts with a '1' of its own.
  EXPECT_EQ(client.read(2), "11");
  const std::string refusal = client.read_answer();
  EXPECT_TRUE(refusal.starts_with("1File not found in module PUNTAMOV at address ")) << refusal;
  EXPECT_FALSE(run.file("celest/UltPos"));
  // The sync makes the file.
  ASSERT_TRUE(client.send(":CM#"));
  EXPECT_EQ(client.read_answer().back(), '#');
  // Each number but the last fills a column 14 wide, starting with a blank or the sign, and the
  // line ends in CR LF. The sync uses the place set before the refused GoTo, so that refusal did
  // not drop it.
  EXPECT_EQ(run.file("celest/UltPos"),
            " 10            30            0             20            15            0 \r\n");
  EXPECT_EQ(position_of(client), "10:30:00#+20*15:00#");
  EXPECT_EQ(run.stop(), 0);
  // Taken after the stop, when nothing more can be written, so the count below is final.
  const std::string err = run.err();
  std::size_t told = 0;
  for (std::size_t at = 0; (at = err.find("no position to report", at)) != std::string::npos; ++at)
    ++told;
  EXPECT_EQ(told, 1u) << err;
  EXPECT_EQ(run.out(), "");  // a sync prints no report
}

TEST(LinkGoTo, APositionThatLinksOutOfDriveCIsRefusedAndLeftAlone) {
  const fs::path outside = fresh_directory("outside");
  write_file(outside / "UltPos", kPosition);
  LinkRun run({"--lx200=0", "--stellarium=off"});
  // The name inside drive C exists but leads outside it. Reading, moving and syncing must each
  // refuse it, so the position falls back to zeros although the target holds a valid one.
  fs::create_symlink(outside / "UltPos", run.drive_c() / "celest/UltPos");
  Client client(run.lx200_port());
  EXPECT_EQ(position_of(client), "00:00:00#+00*00:00#");
  ASSERT_TRUE(client.send(":Sr10:30:00#:Sd+20*15:00#:MS#"));
  EXPECT_EQ(client.read(2), "11");
  EXPECT_TRUE(client.read_answer().starts_with("1Path/File access error in module"));
  ASSERT_TRUE(client.send(":CM#"));
  EXPECT_TRUE(client.read_answer().starts_with("not synced: Path/File access error in module"));
  EXPECT_EQ(read_whole(outside / "UltPos"), kPosition);
  // The link must still be a link: a store that put a new file in its place would leave the target
  // untouched as well and pass the check above.
  EXPECT_TRUE(fs::is_symlink(run.drive_c() / "celest/UltPos"));
  EXPECT_EQ(run.stop(), 0);
  fs::remove_all(outside);
}

TEST(LinkGoTo, BelowTheHorizonOfTheKeptSiteNothingMoves) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  // From near the north pole the sky south of -1 degree never rises, north of +1 never sets.
  write_file(run.drive_c() / "celest/Sito.txt", "89.9000,0.0000,0\n");
  Client client(run.lx200_port());
  // At its highest a place stands at 90 - |latitude - declination|. Here that is 90 - 119.9 =
  // -29.9 degrees, so the refusal does not depend on the hour the test runs. For +30 the lowest
  // altitude is 89.9 + 30 - 90 = 29.9, so that GoTo always passes.
  ASSERT_TRUE(client.send(":Sr10:30:00#:Sd-30*00:00#:MS#"));
  EXPECT_EQ(client.read(2), "11");
  const std::string refused = client.read_answer();
  EXPECT_TRUE(refused.starts_with("1below the horizon")) << refused;
  EXPECT_TRUE(run.wait_err("refused: below the horizon"));
  EXPECT_EQ(run.file("celest/UltPos"), kPosition);
  go_to(client, "10:30:00", "+30*00:00");
  ASSERT_TRUE(run.wait_out(" Passi in DEC\n"));
  // A new site is seen at the next GoTo: from the south pole +30 never rises.
  write_file(run.drive_c() / "celest/Sito.txt", "-89.9000,0.0000,0\n");
  ASSERT_TRUE(client.send(":Sr11:00:00#:Sd+30*00:00#:MS#"));
  EXPECT_EQ(client.read(2), "11");
  EXPECT_TRUE(client.read_answer().starts_with("1below the horizon"));
  EXPECT_EQ(position_of(client), "10:30:00#+30*00:00#");
  // The site's latitude and longitude for the clients that ask.
  client.send(":Gt#:Gg#");
  // 89.9 degrees is 89 degrees and 0.9 * 60 = 54 minutes, taken from the site file as last
  // written.
  EXPECT_EQ(client.read_answer(2), "-89*54#000*00#");
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkGoTo, AStoreThatFailsIsRefusedAndTheOldPositionStaysWhole) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  // A run of the program storing at this moment holds the file's write lock.
  const int fd = ::open((run.drive_c() / "celest/UltPos").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Zeroed on purpose: start 0 and length 0 cover the whole file however long it grows, and
  // F_OFD_SETLK demands that l_pid be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  Client client(run.lx200_port());
  // The coordinates are answered while the lock is held, since setting them stores nothing. Sent
  // apart from :MS#, they leave only the move with the long wait.
  ASSERT_TRUE(client.send(":Sr10:30:00#:Sd+20*15:00#"));
  EXPECT_EQ(client.read(2), "11");
  ASSERT_TRUE(client.send(":MS#"));
  // The store waits for the other run as the program's does, then gives up.
  const std::string refused = client.read_answer(1, Millis{60000});
  EXPECT_TRUE(refused.starts_with("1Permission denied in module PUNTAMOV")) << refused;
  EXPECT_TRUE(run.wait_err("refused: Permission denied"));
  // The report belongs to a move that was stored; a refused one must print none of it.
  EXPECT_EQ(run.out(), "");
  ::close(fd);
  // Compared once the descriptor is closed and the lock gone with it. The bytes must be the old
  // ones in full, neither cut short nor partly overwritten.
  EXPECT_EQ(run.file("celest/UltPos"), kPosition);
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkGoTo, TwoClientsGoingAtOnceStoreOneAfterTheOther) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  Client a(run.lx200_port()), b(run.lx200_port());
  ASSERT_TRUE(a.send(":Sr10:30:00#:Sd+20*15:00#"));
  ASSERT_TRUE(b.send(":Sr11:00:00#:Sd-05*00:00#"));
  // Both places are set and confirmed before either client moves, so the two :MS# arrive close
  // together, and each must use the place its own connection set.
  EXPECT_EQ(a.read(2), "11");
  EXPECT_EQ(b.read(2), "11");
  ASSERT_TRUE(a.send(":MS#"));
  ASSERT_TRUE(b.send(":MS#"));
  EXPECT_EQ(a.read(1), "0");
  EXPECT_EQ(b.read(1), "0");
  // The answer '0' does not tell that the report is printed, so the closing lines are counted
  // until there are two.
  ASSERT_TRUE(run.wait_for([&] {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = run.out().find(" Passi in DEC\n", at)) != std::string::npos;
         ++at)
      ++n;
    return n == 2;
  }));
  // Either order is right, and the later store wins; a mixture of the two lines would mean that
  // the stores overlapped.
  const auto stored = run.file("celest/UltPos");
  EXPECT_TRUE(
      stored == " 10            30            0             20            15            0 \r\n" ||
      stored == " 11            0             0            -5             0             0 \r\n")
      << *stored;
  // The second report starts where the first one left the telescope.
  const std::string out = run.out();
  // Looks for the second heading only after the end of the first report, so two interleaved
  // reports would not pass for two in sequence.
  const std::size_t second = out.find(": GoTo ", out.find(" Passi in DEC\n"));
  ASSERT_NE(second, std::string::npos);
  const bool a_first = out.find("GoTo AR 10h30m") < second;
  // The first place's right ascension in seconds: 10h30m is 10 * 3600 + 30 * 60 = 37800, and 11h
  // is 39600. The starting file's value here would mean that the second move was worked out before
  // the first was stored.
  EXPECT_NE(out.find(a_first ? "P.Iniziale Exp. in Secondi AR:  37800"
                             : "P.Iniziale Exp. in Secondi AR:  39600",
                     second),
            std::string::npos)
      << out;
  EXPECT_EQ(run.stop(), 0);
}

// ---------------------------------------------------------------------------------------

struct BadClient {
  const char* what;
  bool stellarium;  // on the Stellarium port, else LX200
  // Runs in a thread of its own, and may block on a full socket without holding up the
  // well-behaved client.
  std::function<void(Client&)> act;
  std::string closed;  // why the link closes its connection; empty: it stays
};

TEST(LinkBadClients, NoneStopsTheOthersNorMovesThePosition) {
  const std::string megabyte(1 << 20, 'x');
  const BadClient cases[] = {
      {"garbage with '#'", false, [](Client& c) { c.send("\x01\x02garbage#$$$#:Zz#::#"); }, ""},
      {"a megabyte without '#'", false, [&](Client& c) { c.send(megabyte); },
       "a command longer than 64 bytes"},
      {"binary noise on the Stellarium port", true,
       [](Client& c) { c.send(std::string(4096, '\xA5')); }, "not Stellarium's messages"},
      {"half an LX200 command, then silence", false, [](Client& c) { c.send(":Sr10:3"); },
       "a command begun and not finished within 2 s"},
      {"half a Stellarium message, then silence", true,
       [](Client& c) { c.send(std::string("\x14\x00\x00\x00\x01\x02", 6)); },
       "a message begun and not finished within 2 s"},
      {"a GoTo without its DEC", false, [](Client& c) { c.send(":Sr10:30:00#:MS#"); }, ""},
      {"answers never read", false,
       [](Client& c) {
         // Each four-byte command asks for nine bytes, "05:30:00#", so 200000 of them call for 1.8
         // million bytes, far over the 64 KiB the link will hold.
         std::string many;
         for (int i = 0; i < 200000; ++i) many += ":GR#";
         c.send(many);
       },
       "more than 64 KiB of answers not read"},
      {"a flood of :GR# read back", false,
       [](Client& c) {
         // 2000 answers of 9 bytes are 18000 bytes a round, under the limit, and they are read
         // before the next round. A busy client that keeps up must not be closed.
         std::string many;
         for (int i = 0; i < 2000; ++i) many += ":GR#";
         for (int round = 0; round < 20; ++round) {
           c.send(many);
           c.read(9 * 2000);
         }
       },
       ""},
  };
  for (const BadClient& c : cases) {
    SCOPED_TRACE(c.what);
    LinkRun run({"--lx200=0", "--stellarium=0"});
    write_file(run.drive_c() / "celest/UltPos", kPosition);
    Client good(run.lx200_port());
    EXPECT_EQ(position_of(good), kPositionRa + kPositionDec);
    Client bad(c.stellarium ? run.stellarium_port() : run.lx200_port());
    if (!c.stellarium) {
      // A small window, so that answers not read pile up in the link.
      const int small = 4096;
      ::setsockopt(bad.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // The bad client acts while the good one is asked just below, which shows that neither a flood
    // nor a silence blocks the link for others.
    std::thread sender([&] { c.act(bad); });
    EXPECT_EQ(position_of(good), kPositionRa + kPositionDec);
    if (!c.closed.empty()) {
      sender.join();
      // The line first: a client that reads now would be one that reads its answers.
      EXPECT_TRUE(run.wait_err(": closed, " + c.closed)) << run.err();
      EXPECT_TRUE(bad.closed_by_link());
    } else {
      sender.join();
      // Asked again after the bad client is done and still connected, as this branch has no
      // closing line to wait for.
      EXPECT_EQ(position_of(good), kPositionRa + kPositionDec);
    }
    EXPECT_EQ(position_of(good), kPositionRa + kPositionDec);
    EXPECT_EQ(run.file("celest/UltPos"), kPosition);
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.stop(), 0);
  }
}

TEST(LinkBadClients, AtMostSixteenClientsAndOneLineASecondForTheRest) {
  LinkRun run({"--lx200=0", "--stellarium=0"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  std::vector<std::unique_ptr<Client>> clients;
  // Odd numbers go to Stellarium's port and even ones to LX200's, eight each, so the limit is
  // shown to count both kinds together.
  for (int i = 0; i < 16; ++i)
    clients.push_back(std::make_unique<Client>(i % 2 ? run.stellarium_port() : run.lx200_port()));
  // All sixteen taken in before any other comes (each listener has a queue of its own).
  for (int i = 0; i < 16; ++i) {
    // A connection can succeed while it still waits in the listener's queue, so a byte from the
    // link is the proof that it was taken in. Stellarium clients get a 24-byte message unasked;
    // LX200 clients have to ask.
    if (i % 2)
      EXPECT_EQ(clients[static_cast<std::size_t>(i)]->read(24).size(), 24u);
    else
      EXPECT_EQ(position_of(*clients[static_cast<std::size_t>(i)]), kPositionRa + kPositionDec);
  }
  std::vector<std::unique_ptr<Client>> extra;
  for (int i = 0; i < 5; ++i) extra.push_back(std::make_unique<Client>(run.lx200_port()));
  for (auto& e : extra) EXPECT_TRUE(e->closed_by_link());
  EXPECT_EQ(position_of(*clients[14]), kPositionRa + kPositionDec);
  ASSERT_TRUE(run.wait_err("clients are served already"));
  EXPECT_EQ(run.stop(), 0);
  std::size_t told = 0;
  for (const std::string& l : lines_of(run.err()))
    told += l.find("served already") != std::string::npos;
  // Five refusals within a moment: one line (two if a second turned in between).
  EXPECT_GE(told, 1u);
  EXPECT_LE(told, 2u);
}

// ---------------------------------------------------------------------------------------

std::uint64_t le(const std::string& m, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i)
    v |= std::uint64_t(static_cast<unsigned char>(m[at + i])) << (8 * i);
  return v;
}

TEST(LinkStellarium, AGotoMovesAndThePositionComesBackInJ2000) {
  LinkRun run({"--lx200=0", "--stellarium=0"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  Client st(run.stellarium_port());
  const std::string first = st.read(24);
  ASSERT_EQ(first.size(), 24u);
  // The first two bytes give the message's length, counting themselves.
  EXPECT_EQ(le(first, 0, 2), 24u);
  // Vega, J2000 18h36m56.34s +38d47'01.3" (its motion left out: the link moves the place
  // it is sent).
  const double ra = 18 + 36 / 60.0 + 56.34 / 3600, dec = 38 + 47 / 60.0 + 1.3 / 3600;
  ASSERT_TRUE(st.send(stellarium_goto(ra, dec)));
  ASSERT_TRUE(run.wait_out(" Passi in DEC\n")) << run.err();
  EXPECT_TRUE(run.out().starts_with("Stellarium 127.0.0.1:")) << run.out();
  // The report names the place of date, a third of a degree from J2000 after 27 years.
  EXPECT_EQ(run.out().find("GoTo AR 18h36m56"), std::string::npos) << run.out();
  // The position messages that follow carry the stored place back in J2000.
  std::string m;
  // A message with the old position may already be on its way when the store happens, so up to
  // five are read until one lies within 30 arc seconds in right ascension. If none does, the last
  // is checked below and fails there with its numbers.
  for (int i = 0; i < 5; ++i) {  // the first one after the store, or the next
    m = st.read(24);
    ASSERT_EQ(m.size(), 24u);
    if (std::fabs(le(m, 12, 4) / 4294967296.0 * 24 - ra) * 3600 * 15 < 30) break;
  }
  // The full 32-bit range is 24 hours, so hexadecimal 80000000 is 12 h.
  const double got_ra = le(m, 12, 4) / 4294967296.0 * 24;
  // Signed, with 2^30 standing for 90 degrees; without the cast a southern place would come out as
  // a large northern one.
  const double got_dec = static_cast<std::int32_t>(le(m, 16, 4)) / 1073741824.0 * 90;
  // One second of time is 15 arc seconds on the equator but only about 11.7 at this declination,
  // so the cosine turns the difference into a distance on the sky.
  EXPECT_NEAR((got_ra - ra) * 15 * 3600 * std::cos(dec * M_PI / 180), 0, 1.5);  // rounding
  EXPECT_NEAR((got_dec - dec) * 3600, 0, 1.0);
  EXPECT_EQ(le(m, 20, 4), 0u);
  // The LX200 side sees the place of date.
  Client lx(run.lx200_port());
  const std::string of_date = position_of(lx);
  // Only the beginning is fixed, because the place of date shifts with the day on which the test
  // runs.
  EXPECT_TRUE(of_date.starts_with("18:3")) << of_date;
  EXPECT_NE(of_date, "18:36:56#+38*47:01#");
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkEnd, EverySignalThatEndsTheLinkTakesTheSerialLinkAway) {
  struct Case {
    int sig;
    int status;  // -1: ended by the signal itself, after its clean-up
  } cases[] = {
      {SIGTERM, 0},  {SIGINT, 0},   {SIGHUP, 0},   {SIGQUIT, 0},
      {SIGUSR1, -1}, {SIGUSR2, -1}, {SIGALRM, -1}, {SIGRTMIN, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    const fs::path here = fresh_directory("serial");
    const fs::path path = here / "lx200";
    LinkRun run({"--lx200=0", "--stellarium=off", "--serial=" + path.string()});
    // The link is there as soon as the run is ready, so a client may open it without waiting.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::read_symlink(path).string().starts_with("/dev/pts/"));
    Client client(run.lx200_port());
    EXPECT_EQ(position_of(client), "00:00:00#+00*00:00#");
    EXPECT_EQ(run.stop(c.sig), c.status);
    // symlink_status looks at the link itself. A plain exists(path) follows it, and would also say
    // no for a link left dangling after the terminal behind it is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    fs::remove_all(here);
  }
}

// Reads what the serial line gives within a moment, up to `n` bytes.
std::string serial_read(int fd, std::size_t n) {
  // A terminal may hand over an answer in pieces, so reads go on until n bytes are there. A
  // timeout, an error or a closed line ends the loop with what has come so far, which the caller's
  // comparison then shows.
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(scaled(kLimit).count())) <= 0) break;
    char b[64];
    // Never asks for more than is still wanted, so bytes beyond n stay on the line.
    const ssize_t r = ::read(fd, b, std::min(sizeof b, n - got.size()));
    if (r <= 0) break;
    got.append(b, static_cast<std::size_t>(r));
  }
  return got;
}

TEST(LinkEnd, TheSerialLineStartsEachClientFresh) {
  const fs::path here = fresh_directory("serial");
  const fs::path path = here / "lx200";
  LinkRun run({"--lx200=off", "--stellarium=off", "--serial=" + path.string()});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  // Longer than the 2 s the link allows for a command begun and not finished, so half a command
  // has expired when the next client opens the line.
  const auto past_the_limit = [] { std::this_thread::sleep_for(Millis{2500}); };
  struct Case {
    const char* what;
    std::string left;  // what the last client left on the line
    bool leave_answers;
  } cases[] = {
      {"half a command", ":Sd +20*1", false},
      {"answers not read", ":GR#:U#:GR#", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int gone = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(gone, 0);
    ASSERT_EQ(::write(gone, c.left.data(), c.left.size()), static_cast<ssize_t>(c.left.size()));
    if (c.leave_answers) {
      // The answers reach the line, and nobody reads them.
      int waiting = 0;
      // FIONREAD counts the waiting bytes without taking them. The first :GR# gives "05:30:00#", 9
      // bytes; :U# answers nothing but switches to the short form, so the second gives 8, and 9 +
      // 8 = 17.
      ASSERT_TRUE(
          run.wait_for([&] { return ::ioctl(gone, FIONREAD, &waiting) == 0 && waiting >= 17; },
                       kLimit, Millis{10}));
    }
    ::close(gone);
    past_the_limit();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, ":GD#", 4), 4);
    // Ten bytes are the full-precision declination, "+45*10:20#". Leftover answers would come
    // first, half a command would spoil the new one, and a precision still switched by :U# would
    // give a shorter text.
    EXPECT_EQ(serial_read(fd, 10), kPositionDec);
    ::close(fd);
  }
  EXPECT_EQ(run.stop(), 0);
  fs::remove_all(here);
}

TEST(LinkEnd, TheSerialLineAnswersLx200AndIsNeverPlantedOverAFile) {
  const fs::path here = fresh_directory("serial");
  const fs::path path = here / "lx200";
  {
    LinkRun run({"--lx200=off", "--stellarium=off", "--serial=" + path.string()});
    write_file(run.drive_c() / "celest/UltPos", kPosition);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The byte 06 is a command by itself without ':' or '#', and its answer "P" has no '#' either.
    // The whole reply is 1 + 9 + 10 = 20 bytes, the count the loop below waits for.
    ASSERT_EQ(::write(fd, "\x06:GR#:GD#", 9), 9);
    std::string got;
    while (got.size() < 20) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(scaled(kLimit).count())) <= 0) break;
      char b[64];
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n <= 0) break;
      got.append(b, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "P" + kPositionRa + kPositionDec);
    ::close(fd);
    EXPECT_EQ(run.stop(), 0);
  }
  // Only a link an earlier run left dangling into /dev/pts/ is replaced.
  {
    // The name is free here, because the run above took its link away when it stopped;
    // create_symlink would throw otherwise.
    fs::create_symlink("/dev/pts/999999", path);
    LinkRun replaced({"--lx200=off", "--stellarium=off", "--serial=" + path.string()});
    EXPECT_NE(fs::read_symlink(path), "/dev/pts/999999");
    EXPECT_EQ(replaced.stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
  struct Planted {
    const char* what;
    // Called only after the previous case's entry has been removed, so each one finds the path
    // empty.
    std::function<void()> plant;
  } planted[] = {
      {"the operator's own file", [&] { write_file(path, "the operator's own file\n"); }},
      {"a link to the operator's port", [&] { fs::create_symlink("/dev/ttyS0", path); }},
      {"a link to a pseudo-terminal in use", [&] { fs::create_symlink("/dev/ptmx", path); }},
      {"a link to a file", [&] { fs::create_symlink(here / "elsewhere", path); }},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    // Removes the link and not what it points to; when nothing is there it does nothing.
    fs::remove(path);
    p.plant();
    const auto before = fs::symlink_status(path).type();
    // An empty target marks the case with a plain file, whose content is checked at the end
    // instead of its destination.
    const std::string target = fs::is_symlink(path) ? fs::read_symlink(path).string() : "";
    LinkRun refused({"--lx200=off", "--stellarium=off", "--serial=" + path.string()}, {}, false);
    EXPECT_EQ(refused.wait_exit(), 1);
    EXPECT_EQ(lines_of(refused.err()).size(), 1u) << refused.err();
    // Checked after the refused run has ended, so this also covers its clean-up: a run that did
    // not make the entry must not remove it either.
    EXPECT_EQ(fs::symlink_status(path).type(), before);
    if (!target.empty()) {
      EXPECT_EQ(fs::read_symlink(path).string(), target);
    } else {
      EXPECT_EQ(read_whole(path), "the operator's own file\n");
    }
  }
  fs::remove_all(here);
}

}  // namespace
}  // namespace puntamov::link_test
