/*
 * Listens on a UDP port for Alpaca's discovery probe and answers it with the JSON that names the
 * HTTP port. open comes first: it binds the socket, prepares the answer and, when one address
 * beyond loopback is to be served, notes that address and its interface. serve then takes the poll
 * result and puts each datagram through tests of length, text, place of arrival and budget before
 * it replies. DiscoveryBudget holds the replies to a steady rate with room for a burst, on a clock
 * that does not jump when the date is set.
 */
#include "link/alpaca_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "errors/quote.h"

namespace puntamov::link {

namespace {

// Compared with the whole datagram, so the same text with a newline after it is not a probe.
constexpr std::string_view kProbe = "alpacadiscovery1";
constexpr char kMulticastGroup[] = "ff12::a1:9aca";
// Datagrams read in one turn of the loop: the rest wait for the next.
constexpr int kProbesPerTurn = 64;

// Monotonic, because the budget measures intervals: setting the wall clock back would stop its
// refill until the old time came round again.
double monotonic_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

bool is_loopback(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
}

bool is_wildcard(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == htonl(INADDR_ANY);
  return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
}

// The interface that holds the address, and its name; 0 when none does.
int interface_of(const sockaddr* a, std::string& name) {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return 0;
  int index = 0;
  for (const ifaddrs* i = all; i && index == 0; i = i->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != a->sa_family) continue;
    // Just the address is compared; the port in the sockaddr plays no part.
    const bool same =
        a->sa_family == AF_INET
            ? reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr ==
                  reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr
            : std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr,
                          &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                          sizeof(in6_addr)) == 0;
    if (!same) continue;
    index = static_cast<int>(::if_nametoindex(i->ifa_name));
    // Copied while the list still exists; freeifaddrs releases the text that ifa_name points to.
    name = i->ifa_name;
  }
  ::freeifaddrs(all);
  return index;
}

}  // namespace

// A bucket of tokens: time adds kDiscoveryPerSecond for each second, up to kDiscoveryBurst, and an
// answer takes one. The first call adds nothing, since there is no earlier time to measure from.
bool DiscoveryBudget::take(double now) {
  if (started_ && now > last_)
    tokens_ = std::min(kDiscoveryBurst, tokens_ + (now - last_) * kDiscoveryPerSecond);
  // A time earlier than the last leaves last_ alone, so that the same stretch is not credited
  // twice.
  if (!started_ || now > last_) last_ = now;
  started_ = true;
  // A part of a token is kept, not lost: 0.7 refuses now, and another 0.3 allows the next.
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

AlpacaDiscovery::AlpacaDiscovery(std::function<void(const std::string&)> note,
                                 std::function<double()> steady)
    : note_(std::move(note)), steady_(std::move(steady)) {
  // Filled in here so that serve can call steady_ without testing it.
  if (!steady_) steady_ = monotonic_seconds;
}

AlpacaDiscovery::~AlpacaDiscovery() {
  // A negative fd_ means there is no socket to close.
  if (fd_ >= 0) ::close(fd_);
}

// Returns an empty string on success, otherwise the reason as a sentence for the user.
std::string AlpacaDiscovery::open(const std::string& bind, int port, int alpaca_port) {
  const std::string what =
      "Alpaca discovery on " + quote_name(bind) + " port " + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // Takes numeric addresses and ports alone, so a host name fails at once instead of waiting for a
  // lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int e = ::getaddrinfo(bind.c_str(), std::to_string(port).c_str(), &hints, &found);
      e != 0)
    return "cannot listen for " + what + ": " + ::gai_strerror(e);
  sockaddr_storage address{};
  // The first result is copied, because the list is freed before the address is used.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  socklen_t length = found->ai_addrlen;
  ::freeaddrinfo(found);
  // Points into address itself, so once the wildcard is written below, given shows the wildcard
  // too.
  const sockaddr* given = reinterpret_cast<const sockaddr*>(&address);
  family_ = address.ss_family;

  std::string interface_name;
  if (!is_loopback(given) && !is_wildcard(given)) {
    // One address beyond loopback: the wildcard, and a look at where each probe came in.
    filtered_ = true;
    // On Linux a socket bound to one unicast address does not get broadcasts or multicast, which
    // is why the wildcard is bound and the interface remembered for served.
    served_index_ = interface_of(given, interface_name);
    if (served_index_ == 0) return "cannot listen for " + what + ": no interface has that address";
    if (family_ == AF_INET) {
      // Must come before the next line, which overwrites the very bytes that given points to.
      std::memcpy(served_address_, &reinterpret_cast<const sockaddr_in*>(given)->sin_addr, 4);
      reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
      std::memcpy(served_address_, &reinterpret_cast<const sockaddr_in6*>(given)->sin6_addr, 16);
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr = in6addr_any;
      // A link-local address carries the number of its interface here; the wildcard is to be bound
      // without one.
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_scope_id = 0;
    }
  }

  // Non-blocking, so that serve can read until nothing is left; close-on-exec, so that a program
  // started later does not inherit the socket.
  fd_ = ::socket(family_, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return "cannot listen for " + what + ": " + std::strerror(errno);
  const int on = 1, off = 0;
  // Other Alpaca devices on this machine may listen on the same port: each receives
  // the broadcasts.
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (family_ == AF_INET6) {
    // The wildcard of IPv6 also hears IPv4's broadcasts, unless one IPv6 address is served.
    const int only = filtered_ ? on : off;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (filtered_) {
    const int r = family_ == AF_INET
                      ? ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on)
                      : ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    // Not optional: without the packet information served would turn down every probe.
    if (r != 0) return "cannot listen for " + what + ": " + std::strerror(errno);
  }
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // Saved first, because close may change errno.
    const int e = errno;
    ::close(fd_);
    // Marks the socket as gone, so that the destructor does not close the number a second time.
    fd_ = -1;
    return "cannot listen for " + what + ": " + std::strerror(e);
  }
  // For a served address given is the wildcard by now, which passes this test as well.
  if (family_ == AF_INET6 && !is_loopback(given)) join_multicast_group();
  sockaddr_storage bound{};
  socklen_t n = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &n);
  // Read back from the socket: if port 0 was asked for, this is the one the system chose.
  port_ =
      ntohs(bound.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&bound)->sin_port
                                       : reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
  shown_ = "Alpaca discovery on " + address_text(bound, n);
  if (filtered_) shown_ += " (probes on " + quote_name(interface_name) + " only)";
  // Built once and sent unchanged for each probe, as {"AlpacaPort":11111} for an alpaca_port of
  // 11111. It names the HTTP port, not the one listened on here.
  answer_ = "{\"AlpacaPort\":" + std::to_string(alpaca_port) + "}";
  return {};
}

// IPv6 has no broadcast: its clients send the probe to Alpaca's multicast group, which
// the socket joins on every interface it serves that is there now.
void AlpacaDiscovery::join_multicast_group() {
  ipv6_mreq group{};
  ::inet_pton(AF_INET6, kMulticastGroup, &group.ipv6mr_multiaddr);
  struct if_nameindex* all = ::if_nameindex();
  // Without the list no group is joined, but open still succeeds and probes sent straight to the
  // address are heard.
  if (!all) return;
  // The list ends with an entry whose index is 0.
  for (const struct if_nameindex* i = all; i->if_index != 0; ++i) {
    if (filtered_ && static_cast<int>(i->if_index) != served_index_) continue;
    group.ipv6mr_interface = i->if_index;
    // An interface without multicast (loopback) refuses: its probes come by unicast.
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group);
  }
  ::if_freenameindex(all);
}

// Whether a probe came in on the served interface or to the served address.
bool AlpacaDiscovery::served(const void* control, std::size_t length) const {
  if (!filtered_) return true;
  msghdr m{};
  // The CMSG macros walk a msghdr, so one is set up around the buffer; the cast is needed for its
  // type, and the data is just read.
  m.msg_control = const_cast<void*>(control);
  m.msg_controllen = length;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      // Copied out, since the data of a control message need not be aligned for the structure.
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      // Either match is enough: a broadcast is known by the interface it came in on, a probe sent
      // to the served address by that address, even if it arrived through another interface.
      return info.ipi_ifindex == served_index_ ||
             std::memcmp(&info.ipi_addr, served_address_, 4) == 0;
    }
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return static_cast<int>(info.ipi6_ifindex) == served_index_ ||
             std::memcmp(&info.ipi6_addr, served_address_, 16) == 0;
    }
  }
  // A datagram without packet information cannot be placed, so it counts as not served.
  return false;
}

void AlpacaDiscovery::serve(short revents) {
  if (!(revents & POLLIN)) return;
  for (int i = 0; i < kProbesPerTurn; ++i) {
    // More than the probe's 16 characters, so that a longer datagram shows its length or is
    // flagged as cut.
    char bytes[64];
    alignas(cmsghdr) char control[256];
    sockaddr_storage from{};
    iovec v{bytes, sizeof bytes};
    // Set up anew on each pass, because recvmsg overwrites the name and control lengths with what
    // it received.
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &v;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd_, &m, 0);
    if (got < 0) return;  // nothing more now (or a sender's error reported: dropped)
    // Cut to 64 bytes, so it was longer than any probe.
    if (m.msg_flags & MSG_TRUNC) continue;
    if (std::string_view(bytes, static_cast<std::size_t>(got)) != kProbe) continue;
    // recvmsg has set msg_controllen to the length actually filled, which is what bounds the walk
    // in served.
    if (!served(control, m.msg_controllen)) continue;
    // Asked last, so that stray datagrams and probes for other interfaces use up no tokens.
    if (!budget_.take(steady_())) {
      if (!told_dropping_ && note_)
        note_("Alpaca discovery: more probes than " +
              std::to_string(static_cast<int>(kDiscoveryPerSecond)) +
              " a second, the rest go unanswered");
      // The note is given at the first refusal and not repeated for later ones; the loop goes on,
      // so that waiting probes are still taken off the queue.
      told_dropping_ = true;
      continue;
    }
    // The socket never blocks: an answer that does not fit now is not sent.
    ::sendto(fd_, answer_.data(), answer_.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&from), m.msg_namelen);
  }
}

}  // namespace puntamov::link
