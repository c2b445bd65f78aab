// Alpaca discovery: the UDP socket that tells a client on the network where the link's
// Alpaca API is. A client sends the 16 bytes "alpacadiscovery1" (to one address, or as a
// broadcast); the link answers {"AlpacaPort":N}, N the port of its HTTP listener, to the
// sender, and nothing to anything else.
//
// Bound to a loopback address when the link is (only a probe sent there reaches it).
// Bound beyond loopback it listens on the wildcard address, since a socket bound to one
// unicast address receives no broadcast, and answers only the probes that came in on
// the interface of the link's address, or to that address (all of them when the link
// serves every interface). Over IPv6 it also joins Alpaca's multicast group
// ff12::a1:9aca on the interfaces it serves (those there when it starts). At most kDiscoveryBurst
// answers at once and kDiscoveryPerSecond a second after that, for every sender together: a flood
// of probes, with forged senders or not, gets a few answers and costs the loop little.
#pragma once

#include <functional>
#include <string>

#include "link/server.h"

namespace puntamov::link {

inline constexpr int kDiscoveryPort = 32227;  // Alpaca's
inline constexpr double kDiscoveryBurst = 4;
inline constexpr double kDiscoveryPerSecond = 4;

// A token bucket: kDiscoveryBurst answers, then kDiscoveryPerSecond as time goes on.
class DiscoveryBudget {
 public:
  // Whether an answer may go at `now` (seconds of a steady clock); takes it when it may.
  bool take(double now);

 private:
  double tokens_ = kDiscoveryBurst;
  double last_ = 0;
  bool started_ = false;
};

class AlpacaDiscovery final : public Service {
 public:
  // `note` takes the lines for standard error; `steady` the time in seconds of a steady
  // clock (the system's monotonic clock when empty).
  explicit AlpacaDiscovery(std::function<void(const std::string&)> note,
                           std::function<double()> steady = {});
  ~AlpacaDiscovery() override;
  AlpacaDiscovery(const AlpacaDiscovery&) = delete;
  AlpacaDiscovery& operator=(const AlpacaDiscovery&) = delete;

  // Opens the socket for a link bound to `bind` (a numeric address, as --bind takes it),
  // on `port` (0: a free one); the answers name `alpaca_port`. Returns the problem (one
  // line) when it cannot, else an empty string.
  std::string open(const std::string& bind, int port, int alpaca_port);
  int port() const { return port_; }

  int descriptor() const override { return fd_; }
  void serve(short revents) override;
  // "Alpaca discovery on 127.0.0.1:32227".
  std::string listening() const override { return shown_; }

 private:
  bool served(const void* control, std::size_t length) const;
  void join_multicast_group();

  std::function<void(const std::string&)> note_;
  std::function<double()> steady_;
  DiscoveryBudget budget_;
  int fd_ = -1;
  int port_ = 0;
  std::string answer_;
  std::string shown_;
  // Beyond loopback on one address: only what comes in on its interface or to it.
  bool filtered_ = false;
  int family_ = 0;
  int served_index_ = 0;
  unsigned char served_address_[16] = {};
  bool told_dropping_ = false;
};

}  // namespace puntamov::link
