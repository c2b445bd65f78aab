// The link driven by a real client: Debian's INDI server with its LX200 Basic driver,
// over TCP and over the link's serial line, set and read with indi_setprop and
// indi_getprop as KStars/Ekos would.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/link/link_harness.h"

namespace puntamov::link_test {
namespace {

const std::string kDevice = "LX200 Basic";

// A port no one listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Runs a command to its end: its standard output, and whether it exited with 0.
std::pair<bool, std::string> run_command(std::vector<std::string> argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {false, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> a;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, text};
}

class IndiServer {
 public:
  IndiServer() : port_(free_port()), home_(fresh_directory("indi-home")) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // A home of its own: no configuration saved by an earlier session is loaded.
      ::setenv("HOME", home_.c_str(), 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string p = std::to_string(port_);
      // Its local socket of its own too: two servers at once must not share one.
      const std::string local = (home_ / "indiserver").string();
      ::execlp("indiserver", "indiserver", "-p", p.c_str(), "-u", local.c_str(), "indi_lx200basic",
               nullptr);
      ::_exit(127);
    }
  }
  ~IndiServer() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  IndiServer(const IndiServer&) = delete;
  IndiServer& operator=(const IndiServer&) = delete;

  bool set(const std::string& property) {
    return run_command({"indi_setprop", "-p", std::to_string(port_), kDevice + "." + property})
        .first;
  }
  std::string get(const std::string& property) {
    return run_command({"indi_getprop", "-p", std::to_string(port_), kDevice + "." + property})
        .second;
  }
  // Asks again until the property reads `value` (the driver answers at its own pace).
  bool reads(const std::string& property, const std::string& value) {
    const auto end = Clock::now() + scaled(Millis{30000});
    while (Clock::now() < end) {
      if (get(property).find(kDevice + "." + property + "=" + value + "\n") != std::string::npos)
        return true;
    }
    return false;
  }
  // Sets until the server takes it: the server starts its driver at its own pace too.
  bool set_when_up(const std::string& property) {
    const auto end = Clock::now() + scaled(Millis{30000});
    while (Clock::now() < end)
      if (!get("CONNECTION.*").empty()) return set(property);
    return false;
  }

 private:
  int port_;
  fs::path home_;
  pid_t pid_ = -1;
};

// Connect, read the stored position, GoTo, read the new position, sync.
void drive(IndiServer& indi, LinkRun& run) {
  ASSERT_TRUE(indi.reads("EQUATORIAL_EOD_COORD.RA", "5.5"));
  EXPECT_TRUE(indi.reads("EQUATORIAL_EOD_COORD.DEC", "45.172222222222217169"));
  ASSERT_TRUE(indi.set("EQUATORIAL_EOD_COORD.RA=10.5;DEC=20.25"));
  ASSERT_TRUE(run.wait_out(" Passi in DEC\n")) << run.err();
  EXPECT_NE(run.out().find(": GoTo AR 10h30m00.0s DEC +20°15'00\"\n"
                           "P.Iniziale Exp. in Secondi AR:  19800\n"),
            std::string::npos)
      << run.out();
  EXPECT_NE(run.out().find("Cioè :  40735  Passi in AR\n"), std::string::npos);
  EXPECT_EQ(run.file("celest/UltPos"),
            " 10            30            0             20            15            0 \r\n");
  EXPECT_TRUE(indi.reads("EQUATORIAL_EOD_COORD.RA", "10.5"));
  EXPECT_TRUE(indi.reads("EQUATORIAL_EOD_COORD.DEC", "20.25"));
  // A sync: the operator centred the telescope on 11h -5d by hand.
  ASSERT_TRUE(indi.set("ON_COORD_SET.SYNC=On"));
  ASSERT_TRUE(indi.set("EQUATORIAL_EOD_COORD.RA=11;DEC=-5"));
  ASSERT_TRUE(run.wait_err("stored as the position")) << run.err();
  EXPECT_EQ(run.file("celest/UltPos"),
            " 11            0             0            -5             0             0 \r\n");
  EXPECT_TRUE(indi.reads("EQUATORIAL_EOD_COORD.RA", "11"));
  // One report only: the sync prints none.
  EXPECT_EQ(run.out().find("P.Iniziale", run.out().find("Passi in DEC")), std::string::npos);
}

TEST(LinkIndi, TheLx200BasicDriverOverTcp) {
  LinkRun run({"--lx200=0", "--stellarium=off"});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  IndiServer indi;
  ASSERT_TRUE(indi.set_when_up("CONNECTION_MODE.CONNECTION_SERIAL=Off;CONNECTION_TCP=On"));
  ASSERT_TRUE(
      indi.set("DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=" + std::to_string(run.lx200_port())));
  ASSERT_TRUE(indi.set("CONNECTION.CONNECT=On"));
  drive(indi, run);
  EXPECT_EQ(run.stop(), 0);
}

TEST(LinkIndi, TheLx200BasicDriverOnTheSerialLine) {
  const fs::path here = fresh_directory("indi-serial");
  const fs::path path = here / "ttyLX200";
  LinkRun run({"--lx200=off", "--stellarium=off", "--serial=" + path.string()});
  write_file(run.drive_c() / "celest/UltPos", kPosition);
  IndiServer indi;
  ASSERT_TRUE(indi.set_when_up("CONNECTION_MODE.CONNECTION_SERIAL=On;CONNECTION_TCP=Off"));
  ASSERT_TRUE(indi.reads("CONNECTION_MODE.CONNECTION_SERIAL", "On"));
  ASSERT_TRUE(indi.set("DEVICE_PORT.PORT=" + path.string()));
  ASSERT_TRUE(indi.set("CONNECTION.CONNECT=On"));
  drive(indi, run);
  EXPECT_EQ(run.stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  fs::remove_all(here);
}

}  // namespace
}  // namespace puntamov::link_test
