// The server's services: a descriptor of their own served by the one loop when it is
// ready, a time-out of their own that wakes the loop, and every store told to them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/server.h"

namespace puntamov::link {
namespace {

class StillMount final : public Mount {
 public:
  int stores = 0;
  Place position() override { return {}; }
  Outcome go_to(const Target&, const std::string&) override { return {++stores > 0, "", false}; }
  Outcome sync(const Target&, const std::string&) override { return {false, "no", false}; }
  SiteClock site_clock() override { return {}; }
  std::optional<Horizon> horizon() override { return std::nullopt; }
};

// A service over a pipe: each byte read is one call; "g" makes a GoTo through the
// server's mount, "q" ends the loop as SIGTERM does.
class PipeService final : public Service {
 public:
  explicit PipeService(Server& server) : server_(server) {
    EXPECT_EQ(::pipe2(ends_, O_NONBLOCK | O_CLOEXEC), 0);
  }
  ~PipeService() override {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  void put(const std::string& bytes) {
    EXPECT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int descriptor() const override { return ends_[0]; }
  void serve(short revents) override {
    ASSERT_TRUE(revents & POLLIN);
    char c = 0;
    while (::read(ends_[0], &c, 1) == 1) {
      seen += c;
      if (c == 'g') server_.mount().go_to({}, "pipe");
      if (c == 'q') ::raise(SIGTERM);  // blocked: it waits for the loop's signalfd
    }
  }
  void position_stored() override { ++told; }
  std::string listening() const override { return "pipe on 3"; }

  std::string seen;
  int told = 0;

 private:
  Server& server_;
  int ends_[2] = {-1, -1};
};

// A service with no descriptor that asks to run every few milliseconds.
class TickService final : public Service {
 public:
  int descriptor() const override { return -1; }
  int timeout_ms() const override { return ticks < 3 ? 0 : -1; }
  void serve(short revents) override {
    EXPECT_EQ(revents, 0);
    if (++ticks == 3) ::raise(SIGTERM);
  }
  int ticks = 0;
};

// A service whose clients, one request a connection, ask for GoTos in a burst.
class BurstService final : public Service {
 public:
  explicit BurstService(Server& server) : server_(server) {}
  int descriptor() const override { return -1; }
  int timeout_ms() const override { return done ? -1 : 0; }
  void serve(short) override {
    for (int port = 1000; port < 1012; ++port)
      refusals.push_back(
          server_.mount().go_to({}, "page 127.0.0.1:" + std::to_string(port)).refusal);
    refusals.push_back(server_.mount().go_to({}, "page 127.0.0.2:1000").refusal);
    refusals.push_back(server_.mount().sync({}, "Alpaca [::1]:1000").refusal);
    done = true;
    ::raise(SIGTERM);
  }
  std::vector<std::string> refusals;
  bool done = false;

 private:
  Server& server_;
};

ServerOptions no_listeners() {
  ServerOptions o;
  o.lx200_port = std::nullopt;
  o.stellarium_port = std::nullopt;
  o.quiet = true;
  return o;
}

TEST(LinkServices, AReadyDescriptorIsServedAndStoresAreToldToIt) {
  StillMount mount;
  Server server(no_listeners(), mount, [](const std::string&) {});
  ASSERT_EQ(server.open(), "");
  PipeService pipe(server);
  server.add(pipe);
  EXPECT_EQ(server.listening(), "pipe on 3");
  pipe.put("agq");
  server.run();
  EXPECT_EQ(pipe.seen, "agq");
  EXPECT_EQ(mount.stores, 1);
  EXPECT_EQ(pipe.told, 1);
}

TEST(LinkServices, ATimeOutOfItsOwnWakesTheLoop) {
  StillMount mount;
  Server server(no_listeners(), mount, [](const std::string&) {});
  ASSERT_EQ(server.open(), "");
  TickService tick;
  server.add(tick);
  server.run();  // ends only if the service was called three times without a descriptor
  EXPECT_EQ(tick.ticks, 3);
}

TEST(LinkServices, EachAddressOfTheirClientsHasTheLimitOfGoTos) {
  StillMount mount;
  Server server(no_listeners(), mount, [](const std::string&) {});
  ASSERT_EQ(server.open(), "");
  BurstService burst(server);
  server.add(burst);
  server.run();
  ASSERT_EQ(burst.refusals.size(), 14u);
  // Twelve connections of one address: ten a second, whatever their ports.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(burst.refusals[i], "") << i;
  EXPECT_EQ(burst.refusals[10], "too many GoTos");
  EXPECT_EQ(burst.refusals[11], "too many GoTos");
  // Other addresses are counted apart.
  EXPECT_EQ(burst.refusals[12], "");
  EXPECT_EQ(burst.refusals[13], "no");  // the mount's own answer to a sync: it was asked
  EXPECT_EQ(mount.stores, 11);
}

}  // namespace
}  // namespace puntamov::link
