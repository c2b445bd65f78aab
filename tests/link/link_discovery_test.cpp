// Alpaca discovery as a client on the same machine finds it: the probe and nothing
// else answered, the answer's budget, the address it binds for each --bind, and, in a
// network namespace of the test's own with interfaces beyond loopback, which probes a
// link bound to one address answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/alpaca_discovery.h"

namespace puntamov::link {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds limit() {
  const char* s = std::getenv("PUNTAMOV_TEST_TIME_SCALE");
  const long k = s ? std::atol(s) : 1;
  return std::chrono::milliseconds(10000) * (k > 1 ? k : 1);
}

sockaddr_storage address(const std::string& host, int port, socklen_t& length) {
  sockaddr_storage a{};
  if (host.find(':') != std::string::npos) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&a);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::inet_pton(AF_INET6, host.c_str(), &six->sin6_addr), 1) << host;
    length = sizeof *six;
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&a);
    four->sin_family = AF_INET;
    four->sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::inet_pton(AF_INET, host.c_str(), &four->sin_addr), 1) << host;
    length = sizeof *four;
  }
  return a;
}

// A client's UDP socket: sends datagrams, and reads the answers already there.
class Udp {
 public:
  explicit Udp(int family = AF_INET) : fd_(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  ~Udp() { ::close(fd_); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  void send(const std::string& host, int port, const std::string& bytes) {
    socklen_t n = 0;
    const sockaddr_storage a = address(host, port, n);
    EXPECT_EQ(
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), n),
        static_cast<ssize_t>(bytes.size()))
        << host << ": " << std::strerror(errno);
  }
  // To Alpaca's IPv6 multicast group, out of the interface `name`.
  void send_to_group(const std::string& name, int port) {
    const unsigned index = ::if_nametoindex(name.c_str());
    ASSERT_NE(index, 0u) << name;
    ASSERT_EQ(::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index), 0);
    send("ff12::a1:9aca", port, "alpacadiscovery1");
  }
  // The next answer waiting, without waiting for one.
  std::optional<std::string> answer() {
    char b[256];
    const ssize_t n = ::recv(fd_, b, sizeof b, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::string(b, static_cast<std::size_t>(n));
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Serves the discovery socket until the marker's probe, sent after what is tried, has
// been answered: everything sent before it has then been seen and answered or not.
bool served_past(AlpacaDiscovery& d, Udp& marker, const std::string& host) {
  marker.send(host, d.port(), "alpacadiscovery1");
  const auto end = Clock::now() + limit();
  while (Clock::now() < end) {
    pollfd p{d.descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) d.serve(p.revents);
    pollfd m{marker.fd(), POLLIN, 0};
    if (::poll(&m, 1, 0) > 0) return marker.answer().has_value();
  }
  return false;
}

// A clock that moves a second at each look: the answers' budget never runs out.
std::function<double()> roomy_clock() {
  return [t = 0.0]() mutable { return t += 1; };
}

std::unique_ptr<AlpacaDiscovery> opened(const std::string& bind, std::vector<std::string>* notes,
                                        std::function<double()> steady = roomy_clock()) {
  auto d = std::make_unique<AlpacaDiscovery>(
      [notes](const std::string& line) {
        if (notes) notes->push_back(line);
      },
      std::move(steady));
  const std::string problem = d->open(bind, 0, 4321);
  EXPECT_EQ(problem, "") << bind;
  if (!problem.empty()) return nullptr;
  return d;
}

// ---------------------------------------------------------------------------------------

TEST(DiscoveryBudget, AFewAtOnceThenAFewASecond) {
  const struct {
    double at;
    bool answered;
  } steps[] = {
      {0, true},    {0, true},     {0, true},     {0, true},  {0, false},   // the burst
      {0.1, false},                                                         // 0.4 of one
      {0.25, true}, {0.25, false},                                          // one more
      {10, true},   {10, true},    {10, true},    {10, true}, {10, false},  // never more than 4
      {5, false},                                  // a clock that goes back gives nothing
      {10.5, true}, {10.5, true},  {10.5, false},  // 2 more in half a second
  };
  DiscoveryBudget b;
  int i = 0;
  for (const auto& s : steps)
    EXPECT_EQ(b.take(s.at), s.answered) << "step " << i++ << " at " << s.at;
}

TEST(AlpacaDiscovery, TheProbeAndNothingElseIsAnswered) {
  auto d = opened("127.0.0.1", nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->listening(), "Alpaca discovery on 127.0.0.1:" + std::to_string(d->port()));
  EXPECT_NE(d->port(), 0);
  const struct {
    const char* what;
    std::string bytes;
    bool answered;
  } cases[] = {
      {"the probe", "alpacadiscovery1", true},
      {"another version", "alpacadiscovery2", false},
      {"a line end after it", "alpacadiscovery1\n", false},
      {"capitals", "ALPACADISCOVERY1", false},
      {"no version", "alpacadiscovery", false},
      {"nothing", "", false},
      {"a NUL after it", std::string("alpacadiscovery1\0", 17), false},
      {"longer than any probe", std::string(100, 'a'), false},
      {"the probe in a long datagram", "alpacadiscovery1" + std::string(200, ' '), false},
      {"an answer", "{\"AlpacaPort\":4321}", false},
  };
  Udp marker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Udp client;
    client.send("127.0.0.1", d->port(), c.bytes);
    ASSERT_TRUE(served_past(*d, marker, "127.0.0.1"));
    const std::optional<std::string> a = client.answer();
    EXPECT_EQ(a.has_value(), c.answered);
    if (a) {
      EXPECT_EQ(*a, "{\"AlpacaPort\":4321}");
    }
    EXPECT_FALSE(client.answer());  // one answer to one probe
  }
}

TEST(AlpacaDiscovery, AFloodGetsAFewAnswersAndOneNote) {
  double now = 100;
  std::vector<std::string> notes;
  auto d = opened("127.0.0.1", &notes, [&now] { return now; });
  ASSERT_TRUE(d);
  Udp client;
  const auto answers_to = [&](int probes) {
    for (int i = 0; i < probes; ++i) client.send("127.0.0.1", d->port(), "alpacadiscovery1");
    // Every datagram has arrived (loopback delivers at once); serve until none waits.
    for (pollfd p{d->descriptor(), POLLIN, 0}; ::poll(&p, 1, 0) > 0; p.revents = 0)
      d->serve(POLLIN);
    int n = 0;
    while (client.answer()) ++n;
    return n;
  };
  EXPECT_EQ(answers_to(40), 4);
  EXPECT_EQ(answers_to(10), 0);
  now += 0.5;
  EXPECT_EQ(answers_to(10), 2);
  now += 60;
  EXPECT_EQ(answers_to(3), 3);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("unanswered"), std::string::npos) << notes[0];
}

TEST(AlpacaDiscovery, TheWildcardAndIpv6) {
  const struct {
    const char* bind;
    const char* shown;  // the start of the first line's words
    const char* probe_to;
    int family;
  } cases[] = {
      {"0.0.0.0", "Alpaca discovery on 0.0.0.0:", "127.0.0.1", AF_INET},
      {"127.0.0.2", "Alpaca discovery on 127.0.0.2:", "127.0.0.2", AF_INET},
      {"::1", "Alpaca discovery on [::1]:", "::1", AF_INET6},
      {"::", "Alpaca discovery on [::]:", "::1", AF_INET6},
      {"::", "Alpaca discovery on [::]:", "127.0.0.1", AF_INET},  // IPv4 too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bind) + " <- " + c.probe_to);
    auto d = opened(c.bind, nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->listening(), c.shown + std::to_string(d->port()));
    Udp client(c.family);
    ASSERT_TRUE(served_past(*d, client, c.probe_to));
  }
}

TEST(AlpacaDiscovery, AnAddressItCannotListenOnIsOneLine) {
  const struct {
    const char* bind;
    const char* reason;
  } cases[] = {
      {"203.0.113.77", "no interface has that address"},  // on no interface here
      {"scope-pc", "cannot listen for Alpaca discovery on 'scope-pc' port 0"},
      {"300.1.1.1", "cannot listen"},
  };
  for (const auto& c : cases) {
    AlpacaDiscovery d(nullptr);
    const std::string problem = d.open(c.bind, 0, 1);
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.bind << ": " << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    EXPECT_EQ(d.descriptor(), -1);
  }
  // A port another program holds without sharing it.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t n = 0;
  sockaddr_storage a = address("127.0.0.1", 0, n);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), n), 0);
  n = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
  AlpacaDiscovery d(nullptr);
  const std::string problem =
      d.open("127.0.0.1", ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port), 1);
  EXPECT_NE(problem.find("Address already in use"), std::string::npos) << problem;
  ::close(holder);
}

// In a network namespace of its own, two interfaces beyond loopback: the link's
// 198.51.100.1 on one, 203.0.113.1 on another.
TEST(AlpacaDiscovery, BoundToOneAddressItAnswersOnlyProbesThatCameInThere) {
  if (::unshare(CLONE_NEWNET) != 0)
    GTEST_SKIP() << "no network namespace: " << std::strerror(errno);
  ASSERT_EQ(std::system("ip link set lo up && "
                        "ip link add v0 type veth peer name v1 && "
                        "ip addr add 198.51.100.1/24 brd + dev v0 && "
                        "ip link set v0 up && ip link set v1 up && "
                        "ip link add u0 type veth peer name u1 && "
                        "ip addr add 203.0.113.1/24 brd + dev u0 && "
                        "ip link set u0 up && ip link set u1 up && "
                        "ip -6 addr add 2001:db8:1::1/64 dev v0 nodad && "
                        "ip -6 addr add 2001:db8:2::1/64 dev u0 nodad"),
            0);
  const struct {
    const char* bind;
    const char* marker;  // an address whose probe is answered
    std::vector<std::pair<const char*, bool>> probes;
  } cases[] = {
      {"198.51.100.1",
       "198.51.100.1",
       {{"198.51.100.1", true},
        {"198.51.100.255", true},  // the broadcast of its network
        {"127.0.0.1", false},
        {"203.0.113.1", false},
        {"203.0.113.255", false}}},
      {"127.0.0.1", "127.0.0.1", {{"198.51.100.1", false}, {"198.51.100.255", false}}},
      {"0.0.0.0",
       "127.0.0.1",
       {{"198.51.100.255", true}, {"203.0.113.255", true}, {"203.0.113.1", true}}},
  };
  for (const auto& c : cases) {
    auto d = opened(c.bind, nullptr);
    ASSERT_TRUE(d);
    if (std::string(c.bind) == "198.51.100.1") {
      EXPECT_EQ(d->listening(), "Alpaca discovery on 0.0.0.0:" + std::to_string(d->port()) +
                                    " (probes on 'v0' only)");
    }
    for (const auto& [to, answered] : c.probes) {
      SCOPED_TRACE(std::string(c.bind) + " <- " + to);
      Udp client, marker;
      client.send(to, d->port(), "alpacadiscovery1");
      ASSERT_TRUE(served_past(*d, marker, c.marker));
      EXPECT_EQ(client.answer().has_value(), answered);
    }
  }

  // IPv6 has no broadcast: the probe goes to Alpaca's multicast group.
  const struct {
    const char* bind;
    const char* marker;
    const char* out_of;
    bool answered;
  } groups[] = {
      {"2001:db8:1::1", "2001:db8:1::1", "v0", true},
      {"2001:db8:1::1", "2001:db8:1::1", "u0", false},
      {"::", "::1", "u0", true},
      {"::", "::1", "v0", true},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(std::string(g.bind) + " <- the group out of " + g.out_of);
    auto d = opened(g.bind, nullptr);
    ASSERT_TRUE(d);
    Udp client(AF_INET6), marker(AF_INET6);
    client.send_to_group(g.out_of, d->port());
    ASSERT_TRUE(served_past(*d, marker, g.marker));
    EXPECT_EQ(client.answer().has_value(), g.answered);
  }
}

}  // namespace
}  // namespace puntamov::link
