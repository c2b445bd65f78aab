// The link under what would stop a server: a full link with silent, slow and idle
// clients, many from one address, floods of GoTos and of connections, an output nobody
// reads, an oversized position file, a run of the program in the same drive C; and the
// answers that must be true (the clock, the sidereal time, the horizon).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"
#include "tests/link/link_harness.h"

namespace puntamov::link_test {
namespace {

std::string position_of(Client& c) {
  c.send(":GR#:GD#");
  return c.read_answer(2);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// A newcomer on the LX200 port, tried until the link answers it (a full link refuses by
// closing at once); false at the limit.
bool newcomer_answered(LinkRun& run, Millis limit) {
  bool answered = false;
  run.wait_for(
      [&] {
        Client c(run.lx200_port());
        answered = position_of(c) == kPositionRa + kPositionDec;
        return answered;
      },
      limit, Millis{200});
  return answered;
}

// ---------------------------------------------------------------------------------------

struct Occupants {
  const char* what;
  // Each of the 16 clients as it behaves, on its own thread until `stop`.
  std::function<void(Client&, const std::atomic<bool>& stop)> behave;
  int stellarium_every;   // every n-th client on the Stellarium port (0: none)
  bool newcomer_gets_in;  // else the newcomers are refused and the 16 all stay
  std::string closed;     // the reason of the link's line for those that make room
};

TEST(LinkRoom, AFullLinkMakesRoomOnlyOfClientsThatAreNotThere) {
  const auto pause_a = [](Millis t, const std::atomic<bool>& stop) {
    const auto end = Clock::now() + t;
    while (!stop && Clock::now() < end) std::this_thread::sleep_for(Millis{20});
  };
  const Occupants cases[] = {
      {"silent since they connected", [](Client&, const std::atomic<bool>&) {}, 0, true,
       "silent since it connected"},
      {"a byte a second, never a whole command",
       [&](Client& c, const std::atomic<bool>& stop) {
         for (const char b : std::string(":GR#:GR#:GR#")) {
           if (stop || !c.send(std::string(1, b))) return;
           pause_a(Millis{1000}, stop);
         }
       },
       0, true, "a command begun and not finished within 2 s"},
      {"INDI's polling once a second, and Stellarium reading its position messages",
       [&](Client& c, const std::atomic<bool>& stop) {
         if (c.kind_stellarium) {
           while (!stop && c.read(24, Millis{3000}).size() == 24) {
           }
           return;
         }
         while (!stop) {
           if (position_of(c) != kPositionRa + kPositionDec) return;
           pause_a(Millis{1000}, stop);
         }
       },
       2, false, ""},
  };
  for (const Occupants& o : cases) {
    SCOPED_TRACE(o.what);
    LinkRun run({"--lx200=0", "--stellarium=0"});
    write_file(run.drive_c() / "celest/UltPos", kPosition);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) {
      const bool stellarium = o.stellarium_every > 0 && i % o.stellarium_every == 1;
      clients.push_back(
          std::make_unique<Client>(stellarium ? run.stellarium_port() : run.lx200_port()));
      clients.back()->kind_stellarium = stellarium;
    }
    // Clients on two ports: all taken in before a newcomer comes (each listener has a
    // queue of its own). On one port they are taken in the order they came.
    if (o.stellarium_every > 0) {
      for (auto& c : clients) {
        if (c->kind_stellarium)
          ASSERT_EQ(c->read(24).size(), 24u);
        else
          ASSERT_EQ(position_of(*c), kPositionRa + kPositionDec);
      }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& c : clients) threads.emplace_back([&, c = c.get()] { o.behave(*c, stop); });
    ASSERT_TRUE(run.wait_for([&] { return count_of(run.err(), ": connected") >= 5; }));
    if (o.newcomer_gets_in) {
      EXPECT_TRUE(newcomer_answered(run, Millis{30000})) << run.err();
      EXPECT_TRUE(run.wait_err(": closed, " + o.closed)) << run.err();
    } else {
      // Past the idle limit, the link is still full of clients that are there.
      const auto end = Clock::now() + Millis{12000};
      while (Clock::now() < end) {
        Client late(run.lx200_port());
        EXPECT_TRUE(late.closed_by_link());
        run.wait_for([] { return false; }, Millis{1000});
      }
      EXPECT_EQ(run.err().find(": closed, "), std::string::npos) << run.err();
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(run.stop(), 0);
  }
}

// This machine's first IPv4 address that is not a loopback one; empty when it has none.
std::string outside_address() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return {};
  std::string found;
  for (ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(all);
  return found;
}

int connect_to(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(LinkRoom, AtMostFourConnectionsFromOneAddressBeyondTheLoopback) {
  const std::string address = outside_address();
  if (address.empty()) GTEST_SKIP() << "no address but the loopback here";
  LinkRun run({"--bind=0.0.0.0", "--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  std::vector<int> fds;
  for (int i = 0; i < 5; ++i) fds.push_back(connect_to(address, run.lx200_port()));
  for (int i = 0; i < 5; ++i) {
    ASSERT_GE(fds[static_cast<std::size_t>(i)], 0);
    ASSERT_EQ(::send(fds[static_cast<std::size_t>(i)], ":GR#", 4, MSG_NOSIGNAL), 4);
    char answer[16] = {};
    pollfd p{fds[static_cast<std::size_t>(i)], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, static_cast<int>(scaled(kLimit).count())), 0);
    const ssize_t n = ::recv(fds[static_cast<std::size_t>(i)], answer, sizeof answer, 0);
    // The fifth is closed at once; the four before it are answered.
    if (i < 4)
      EXPECT_EQ(std::string(answer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                kPositionRa);
    else
      EXPECT_LE(n, 0);
  }
  EXPECT_TRUE(run.wait_err("4 connections from " + address + " are served already")) << run.err();
  // The loopback is not limited so.
  std::vector<std::unique_ptr<Client>> local;
  for (int i = 0; i < 6; ++i) local.push_back(std::make_unique<Client>(run.lx200_port()));
  for (auto& c : local) EXPECT_EQ(position_of(*c), kPositionRa + kPositionDec);
  for (const int fd : fds) ::close(fd);
  EXPECT_EQ(run.stop(), 0);
}

// The link's own end of the connection `c`, borrowed from it (pidfd_getfd), for its
// socket options; -1 where the system does not lend it.
int links_end_of(pid_t link, const Client& c) {
  sockaddr_in mine{};
  socklen_t n = sizeof mine;
  ::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&mine), &n);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, link, 0));
  if (pidfd < 0) return -1;
  int found = -1;
  for (int target = 3; target < 64 && found < 0; ++target) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, target, 0));
    if (fd < 0) continue;
    sockaddr_in peer{};
    socklen_t pn = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pn) == 0 &&
        peer.sin_port == mine.sin_port)
      found = fd;
    else
      ::close(fd);
  }
  ::close(pidfd);
  return found;
}

TEST(LinkRoom, APeerThatVanishesIsFoundOutAndAnswersWaitInTheLink) {
  LinkRun run({"--lx200=0", "--stellarium=0"});
  for (const int port : {run.lx200_port(), run.stellarium_port()}) {
    Client c(port);
    int fd = -1;
    ASSERT_TRUE(run.wait_for(
        [&] { return (fd = links_end_of(run.pid(), c)) >= 0 || errno == EPERM || errno == ENOSYS; },
        kLimit, Millis{20}));
    if (fd < 0) GTEST_SKIP() << "the system lends no descriptor of another process here";
    auto option = [&](int level, int name) {
      int v = -1;
      socklen_t n = sizeof v;
      ::getsockopt(fd, level, name, &v, &n);
      return v;
    };
    // The descriptor is there from the accept on; its options follow at once, the last
    // of them TCP_NODELAY.
    ASSERT_TRUE(
        run.wait_for([&] { return option(IPPROTO_TCP, TCP_NODELAY) == 1; }, kLimit, Millis{20}));
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
    // Keepalive probes give up within the same minute.
    EXPECT_LE(option(IPPROTO_TCP, TCP_KEEPIDLE) +
                  option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT),
              60);
    // A few KiB in the kernel (it doubles what it is asked), not the default's hundreds.
    EXPECT_LE(option(SOL_SOCKET, SO_SNDBUF), 16 * 1024);
    ::close(fd);
  }
  EXPECT_EQ(run.stop(), 0);
}

// ---------------------------------------------------------------------------------------

std::string lx200_goto(int i) {
  char text[64];
  std::snprintf(text, sizeof text, ":Sr%02d:%02d:00#:Sd+%02d*00:00#:MS#", i % 24, i % 60, i % 80);
  return text;
}

TEST(LinkFloods, TenGoTosASecondFromOneClient) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  Client c(run.lx200_port());
  std::string burst;
  for (int i = 0; i < 25; ++i) burst += lx200_goto(i);
  const auto start = Clock::now();
  ASSERT_TRUE(c.send(burst));
  std::size_t done = 0, refused = 0;
  for (int i = 0; i < 25; ++i) {
    const std::string halves = c.read(2);
    ASSERT_EQ(halves, "11");
    const std::string answer = c.read(1);
    if (answer == "0") {
      ++done;
    } else {
      EXPECT_EQ(answer + c.read_answer(), "1too many GoTos#");
      ++refused;
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  EXPECT_GE(refused, 1u);
  EXPECT_LE(done, static_cast<std::size_t>(10 * (seconds.count() + 1)));
  ASSERT_TRUE(run.wait_for([&] { return count_of(run.out(), " Passi in DEC\n") == done; }));
  EXPECT_TRUE(run.wait_err("more than 10 GoTos and syncs a second, nothing stored"));
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkFloods, ConnectionLinesAtMostFiveASecondAndTheRestCounted) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  constexpr int kConnections = 40;
  for (int i = 0; i < kConnections; ++i) {
    Client c(run.lx200_port());
    c.send(":GR#");
    c.read_answer();
  }
  // Every connect and close is a line, told or counted.
  const auto told_and_counted = [&] {
    std::size_t counted = 0;
    for (std::size_t at = 0;
         (at = run.err().find(" connection lines left out", at)) != std::string::npos; ++at) {
      const std::size_t start = run.err().rfind(": ", at) + 2;
      counted += std::stoul(run.err().substr(start, at - start));
    }
    return count_of(run.err(), ": connected\n") + count_of(run.err(), ": gone\n") + counted;
  };
  ASSERT_TRUE(run.wait_for([&] { return told_and_counted() == 2 * kConnections; })) << run.err();
  EXPECT_LT(count_of(run.err(), ": connected\n"), static_cast<std::size_t>(kConnections));
  EXPECT_EQ(run.stop(), 0);
}

// ---------------------------------------------------------------------------------------

int flags_of(pid_t pid, int fd) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string key;
  while (in >> key)
    if (key == "flags:") {
      std::string octal;
      in >> octal;
      return std::stoi(octal, nullptr, 8);
    }
  return -1;
}

TEST(LinkOutput, ATerminalThatDoesNotReadStopsNoClientAndNoPositionMovesUnreported) {
  // Standard output and error are pipes that the test leaves unread until the end.
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  std::size_t done = 0;
  std::string last_done;
  bool refused = false;
  for (int round = 0; round < 1000 && !refused; ++round) {
    // A client at a time, so that each keeps within its GoTos a second.
    Client c(run.lx200_port());
    for (int i = 0; i < 10 && !refused; ++i) {
      const int n = round * 10 + i;
      ASSERT_TRUE(c.send(lx200_goto(n)));
      ASSERT_EQ(c.read(2), "11");
      const std::string answer = c.read(1);
      if (answer == "0") {
        ++done;
        last_done = lx200_goto(n);
      } else {
        EXPECT_EQ(answer + c.read_answer(), "1the operator's terminal is not reading#");
        refused = true;
      }
    }
    EXPECT_EQ(position_of(c).size(), 19u);  // answered all the while
  }
  ASSERT_TRUE(refused);
  // Far more reports than a pipe holds were taken.
  EXPECT_GT(done, 200u);
  // Standard output and error stay blocking: they are the terminal's and the shell's too.
  EXPECT_EQ(flags_of(run.pid(), 1) & O_NONBLOCK, 0);
  EXPECT_EQ(flags_of(run.pid(), 2) & O_NONBLOCK, 0);
  // The stored position is the last GoTo taken; the refused ones moved nothing.
  Client c(run.lx200_port());
  char ra[64];
  std::snprintf(ra, sizeof ra, "%.8s#", last_done.c_str() + 3);
  EXPECT_EQ(position_of(c).substr(0, 9), ra);
  // Read at last: every GoTo taken has its report, and GoTos are taken again.
  ASSERT_TRUE(run.wait_for([&] { return count_of(run.out(), " Passi in DEC\n") == done; }));
  Client again(run.lx200_port());
  ASSERT_TRUE(again.send(lx200_goto(1)));
  EXPECT_EQ(again.read(3), "110");
  EXPECT_EQ(run.stop(), 0);
}

// ---------------------------------------------------------------------------------------

TEST(LinkPosition, ReadAgainOnlyWhenTheFileChangedAndNeverPast64KiB) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  const fs::path file = run.drive_c() / "celest/UltPos";
  write_file(file, kPosition);
  Client c(run.lx200_port());
  EXPECT_EQ(position_of(c), kPositionRa + kPositionDec);
  // Polling opens the file no more once the link has it (and its times lie behind).
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
  const auto opened = [&] {
    char events[4096];
    std::size_t n = 0;
    for (ssize_t r; (r = ::read(watch, events, sizeof events)) > 0;)
      n += static_cast<std::size_t>(r) / sizeof(inotify_event);
    return n;
  };
  std::this_thread::sleep_for(Millis{200});  // older than the link's look at the times
  EXPECT_EQ(position_of(c), kPositionRa + kPositionDec);
  opened();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(position_of(c), kPositionRa + kPositionDec);
  EXPECT_EQ(opened(), 0u);
  ::close(watch);
  // A new position is seen at once.
  write_file(file, " 6 0 0 -10 0 0\r\n");
  EXPECT_EQ(position_of(c), "06:00:00#-10*00:00#");
  struct Case {
    const char* what;
    std::string start;  // the file's first bytes; it is 2 GiB long, the rest a hole
    std::string answer;
  } cases[] = {
      {"six numbers at its start", kPosition, kPositionRa + kPositionDec},
      {"six numbers past 64 KiB", std::string(70000, ' ') + kPosition, "00:00:00#+00*00:00#"},
      {"no numbers at all", "", "00:00:00#+00*00:00#"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_file(file, k.start);
    ASSERT_EQ(::truncate(file.c_str(), off_t{2} << 30), 0);
    EXPECT_EQ(position_of(c), k.answer);
    Client other(run.lx200_port());
    EXPECT_EQ(position_of(other), k.answer);
  }
  EXPECT_TRUE(run.wait_err("no position to report"));
  EXPECT_EQ(run.stop(), 0);
}

// ---------------------------------------------------------------------------------------

TEST(LinkRunLock, WhileTheProgramRunsInDriveCNoGoToNorSyncIsStored) {
  e2e::RunOptions o;
  o.files = {{"celest/UltPos", kPosition}};
  e2e::PtyRun program(o);
  ASSERT_TRUE(e2e::at_choice_prompt(program));
  LinkRun run({"--lx200=0", "--stellarium=0"}, program.drive_c());
  Client lx(run.lx200_port());
  ASSERT_TRUE(lx.send(":Sr10:30:00#:Sd+20*15:00#:MS#"));
  EXPECT_EQ(lx.read(2), "11");
  EXPECT_EQ(lx.read_answer(), "1the program is running in drive C#");
  ASSERT_TRUE(lx.send(":CM#"));
  EXPECT_EQ(lx.read_answer(), "not synced: the program is running in drive C#");
  Client st(run.stellarium_port());
  ASSERT_EQ(st.read(24).size(), 24u);
  ASSERT_TRUE(st.send(stellarium_goto(10.5, 20.25)));
  EXPECT_TRUE(run.wait_err("Stellarium 127.0.0.1:")) << run.err();
  ASSERT_TRUE(run.wait_for([&] {
    return count_of(run.err(), "the program is running in drive C") == 3;
  })) << run.err();
  EXPECT_EQ(program.read_file("celest/UltPos"), kPosition);
  EXPECT_EQ(run.out(), "");
  // The lock is a file of its own, for its owner only.
  struct stat st_lock {};
  ASSERT_EQ(::lstat((program.drive_c() / "celest/.puntamov-run").c_str(), &st_lock), 0);
  EXPECT_TRUE(S_ISREG(st_lock.st_mode));
  EXPECT_EQ(st_lock.st_mode & 0777, 0600u);
  // The run goes on and ends with its own store; then the link's GoTo starts from it.
  program.send("1\r6,45,30\r20,0,0\r");
  EXPECT_EQ(program.wait_exit(), e2e::ExitStatus::exited(0));
  ASSERT_TRUE(lx.send(":MS#"));
  EXPECT_EQ(lx.read(1), "0");
  ASSERT_TRUE(run.wait_out(" Passi in DEC\n"));
  EXPECT_NE(run.out().find("P.Iniziale Exp. in Secondi AR:  24330"), std::string::npos)
      << run.out();
  EXPECT_EQ(program.read_file("celest/UltPos"),
            " 10            30            0             20            15            0 \r\n");
  EXPECT_EQ(run.stop(), 0);
}

// ---------------------------------------------------------------------------------------

// The machine's local time for `TZ` as the test sets it for the link.
std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

TEST(LinkAnswers, TheClockAndTheZoneAreTheMachinesWithOrWithoutASite) {
  // A zone of its own, with a half hour, that the link reads through TZ.
  ::setenv("TZ", "XXX-05:30", 1);
  ::tzset();
  struct Case {
    const char* what;
    std::string site;  // Sito.txt; empty: none
  } cases[] = {{"without a site", ""}, {"with a site", "45.0700,7.6900,240\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkRun run({"--lx200=0", "--stellarium=off"});
    write_file(run.drive_c() / "celest/UltPos", kPosition);
    if (!c.site.empty()) write_file(run.drive_c() / "celest/Sito.txt", c.site);
    Client client(run.lx200_port());
    client.send(":GC#:GG#:GL#");
    const std::string date = client.read_answer(), zone = client.read_answer();
    const std::string time = client.read_answer();
    const std::tm t = local_now();
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%02d#", t.tm_mon + 1, t.tm_mday,
                  t.tm_year % 100);
    EXPECT_EQ(date, expected);
    EXPECT_EQ(zone, "-06#");  // 5.5 hours east: -5.5 to add for UTC, rounded away
    ASSERT_EQ(time.size(), 9u);
    const int seconds = std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
                        std::stoi(time.substr(6, 2));
    const int mine = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    const int apart = std::abs(seconds - mine);
    EXPECT_LE(std::min(apart, 86400 - apart), 2) << time;
    // Nothing made up without a site.
    client.send(":Gt#:Gg#:GS#:GA#:GZ#:GR#");
    const std::string rest = client.read_answer(c.site.empty() ? 1 : 6);
    if (c.site.empty()) {
      EXPECT_EQ(rest, kPositionRa);
    } else {
      EXPECT_TRUE(rest.starts_with("+45*04#352*19#")) << rest;
    }
    EXPECT_EQ(run.stop(), 0);
  }
  ::unsetenv("TZ");
  ::tzset();
}

// An independent program's figures: PyEphem's local sidereal time and the altitude and
// azimuth (no refraction) of a place of date, now, from the site.
std::vector<double> pyephem(const std::string& script) {
  const std::string command = "/usr/bin/python3 -c '" + script + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  std::vector<double> v;
  double x;
  while (std::fscanf(p, "%lf", &x) == 1) v.push_back(x);
  ::pclose(p);
  return v;
}

double seconds_of(const std::string& text, bool with_sign) {
  // "HH:MM:SS#", "sDD*MM'SS#", "DDD*MM'SS#"
  const std::size_t at = with_sign ? 1 : 0;
  const std::size_t star = text.find_first_of(":*", at);
  const double d = std::stod(text.substr(at, star - at));
  const double m = std::stod(text.substr(star + 1, 2));
  const double s = std::stod(text.substr(star + 4, 2));
  const double v = d * 3600 + m * 60 + s;
  return with_sign && text[0] == '-' ? -v : v;
}

TEST(LinkAnswers, SiderealTimeAltitudeAndAzimuthAgainstPyEphem) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  write_file(run.drive_c() / "celest/Sito.txt", "45.0700,7.6900,240\n");
  Client client(run.lx200_port());
  client.send(":GS#:GA#:GZ#");
  const std::string lst = client.read_answer(), alt = client.read_answer();
  const std::string az = client.read_answer();
  const std::vector<double> e = pyephem(
      "import ephem, math\n"
      "o = ephem.Observer(); o.lat = \"45.07\"; o.lon = \"7.69\"; o.elevation = 240\n"
      "o.pressure = 0; o.date = ephem.now()\n"
      "b = ephem.FixedBody(); b._ra = ephem.hours(\"5:30:00\"); b._dec = "
      "ephem.degrees(\"45:10:20\")\n"
      "b._epoch = o.date; b.compute(o)\n"
      "print(math.degrees(o.sidereal_time()) * 240, math.degrees(b.alt) * 3600, "
      "math.degrees(b.az) * 3600)");
  if (e.size() != 3) GTEST_SKIP() << "PyEphem is not installed (Debian: python3-ephem)";
  ASSERT_EQ(lst.size(), 9u) << lst;
  double d_lst = std::fabs(seconds_of(lst, false) - e[0]);
  d_lst = std::min(d_lst, 86400 - d_lst);
  EXPECT_LT(d_lst, 3.0) << lst;       // a second of clock between the two, and the rounding
  ASSERT_EQ(alt.size(), 10u) << alt;  // sDD*MM'SS#: to the second
  ASSERT_EQ(az.size(), 10u) << az;
  EXPECT_NEAR(seconds_of(alt, true), e[1], 60) << alt;
  EXPECT_NEAR(seconds_of(az, false), e[2], 60 / std::cos(seconds_of(alt, true) / 3600 * M_PI / 180))
      << az;
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkAnswers, AStellariumGotoBeyondThePoleIsRefusedAloud) {
  LinkRun run({"--lx200=off", "--stellarium=0"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  Client st(run.stellarium_port());
  ASSERT_EQ(st.read(24).size(), 24u);
  ASSERT_TRUE(st.send(stellarium_goto(10.5, 100)));
  EXPECT_TRUE(run.wait_err(": goto refused: DEC beyond 90 degrees, nothing stored")) << run.err();
  EXPECT_EQ(run.file("celest/UltPos"), kPosition);
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkAnswers, ASystemErrorIsTheProgramsMessageAndTheSystemsText) {
  const fs::path outside = fresh_directory("outside");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::string program, system;  // the client's answer begins so; the line names this
  } cases[] = {
      {"a directory for a position",
       [](const fs::path& d) { fs::create_directories(d / "celest/UltPos"); },
       "not synced: Path/File access error in module PUNTAMOV", "(Is a directory)"},
      {"a link out of drive C",
       [&](const fs::path& d) { fs::create_symlink(outside / "UltPos", d / "celest/UltPos"); },
       "not synced: Path/File access error in module PUNTAMOV",
       "(a symbolic link that leads out of drive C)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkRun run({"--lx200=0", "--stellarium=off"});
    c.plant(run.drive_c());
    Client client(run.lx200_port());
    ASSERT_TRUE(client.send(":Sr10:30:00#:Sd+20*15:00#:CM#"));
    EXPECT_EQ(client.read(2), "11");
    EXPECT_TRUE(client.read_answer().starts_with(c.program));
    EXPECT_TRUE(run.wait_err(" refused: Path/File access error in module PUNTAMOV at address "))
        << run.err();
    EXPECT_TRUE(run.wait_err(c.system)) << run.err();
    EXPECT_EQ(run.stop(), 0);
  }
  EXPECT_FALSE(fs::exists(outside / "UltPos"));
  fs::remove_all(outside);
}

}  // namespace
}  // namespace puntamov::link_test
