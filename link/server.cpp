#include "link/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <vector>

#include "errors/quote.h"
#include "link/lx200.h"
#include "link/stellarium.h"
#include "link/telescope.h"

namespace puntamov::link {

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

enum class Kind { Lx200, Stellarium, Serial };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Lx200:
      return "LX200";
    case Kind::Stellarium:
      return "Stellarium";
    case Kind::Serial:
      return "serial";
  }
  return "";
}

std::string system_error(int err) { return std::strerror(err); }

// The host part of an address ("127.0.0.1", "::1").
std::string host_text(const sockaddr_storage& a, socklen_t n) {
  char host[NI_MAXHOST] = "?";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(&a), n, host, sizeof host, nullptr, 0,
                NI_NUMERICHOST);
  return host;
}

// 127.0.0.0/8, ::1 and 127.x mapped into IPv6: the machine itself.
bool is_loopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return in6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

double unix_now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::int64_t micros_now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int millis_until(Clock::time_point t, Clock::time_point now) {
  if (t <= now) return 0;
  return static_cast<int>(std::chrono::duration_cast<Millis>(t - now).count() + 1);
}

// The signals that would end the link: all taken through the signalfd, so that the
// clean-up (the serial line's link) always runs.
const int kEndingSignals[] = {SIGTERM,   SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGIO,   SIGSTKFLT};

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// The serial line's link for the last-resort handler of a fault (a crash must not leave
// a link to a pseudo-terminal that the next program to open one gets): only async-signal-
// safe calls on fixed buffers.
char g_serial_path[4096];
char g_serial_device[256];

extern "C" void serial_fault(int sig) {
  char target[sizeof g_serial_device];
  const ssize_t n = ::readlink(g_serial_path, target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    if (std::strcmp(target, g_serial_device) == 0) ::unlink(g_serial_path);
  }
  ::raise(sig);  // SA_RESETHAND: the default action, now
}

void watch_faults(const std::string& path, const std::string& device) {
  if (path.size() >= sizeof g_serial_path || device.size() >= sizeof g_serial_device) return;
  std::memcpy(g_serial_path, path.c_str(), path.size() + 1);
  std::memcpy(g_serial_device, device.c_str(), device.size() + 1);
  struct sigaction sa {};
  sa.sa_handler = serial_fault;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP})
    ::sigaction(sig, &sa, nullptr);
}

struct Listener {
  int fd = -1;
  Kind kind = Kind::Lx200;
  std::string shown;  // "127.0.0.1:4030"
};

// The mount as the sessions see it: it remembers that a GoTo or sync stored a new
// position, so that every Stellarium client is told at once.
class StoreWatch final : public Mount {
 public:
  StoreWatch(Mount& inner, bool& stored) : inner_(inner), stored_(stored) {}
  Place position() override { return inner_.position(); }
  Outcome go_to(const Target& t, const std::string& c) override {
    Outcome o = inner_.go_to(t, c);
    stored_ = stored_ || o.done;
    return o;
  }
  Outcome sync(const Target& t, const std::string& c) override {
    Outcome o = inner_.sync(t, c);
    stored_ = stored_ || o.done;
    return o;
  }
  SiteClock site_clock() override { return inner_.site_clock(); }
  std::optional<Horizon> horizon() override { return inner_.horizon(); }

 private:
  Mount& inner_;
  bool& stored_;
};

// One client's mount: at most kGoTosPerSecond GoTos and syncs in any second.
class ClientMount final : public Mount {
 public:
  ClientMount(Mount& inner, std::function<void(const std::string&)>& chatter)
      : inner_(inner), chatter_(chatter) {}
  Place position() override { return inner_.position(); }
  Outcome go_to(const Target& t, const std::string& c) override {
    if (!allowed()) return refused(c + ": GoTo " + target_text(t));
    ++moves_;
    return inner_.go_to(t, c);
  }
  Outcome sync(const Target& t, const std::string& c) override {
    if (!allowed()) return refused(c + ": sync " + target_text(t));
    ++moves_;
    return inner_.sync(t, c);
  }
  // The GoTos and syncs passed on to the telescope (each one a store, or its attempt).
  int moves() const { return moves_; }
  SiteClock site_clock() override { return inner_.site_clock(); }
  std::optional<Horizon> horizon() override { return inner_.horizon(); }

 private:
  bool allowed() {
    const Clock::time_point now = Clock::now();
    while (!recent_.empty() && now - recent_.front() >= std::chrono::seconds(1))
      recent_.pop_front();
    if (recent_.size() >= static_cast<std::size_t>(kGoTosPerSecond)) return false;
    recent_.push_back(now);
    return true;
  }
  Outcome refused(const std::string& what) {
    Outcome o;
    o.refusal = "too many GoTos";
    chatter_(what + " refused: more than " + std::to_string(kGoTosPerSecond) +
             " GoTos and syncs a second, nothing stored");
    return o;
  }

  Mount& inner_;
  std::function<void(const std::string&)>& chatter_;
  std::deque<Clock::time_point> recent_;
  int moves_ = 0;
};

// The mount of the services' clients (the page, Alpaca), which come and go by the
// request: the same limit of kGoTosPerSecond for each address (the client's name
// without its port), however many connections it opens.
class ServiceMount final : public Mount {
 public:
  ServiceMount(Mount& inner, std::function<void(const std::string&)>& chatter)
      : inner_(inner), chatter_(chatter) {}
  Place position() override { return inner_.position(); }
  Outcome go_to(const Target& t, const std::string& c) override { return of(c).go_to(t, c); }
  Outcome sync(const Target& t, const std::string& c) override { return of(c).sync(t, c); }
  SiteClock site_clock() override { return inner_.site_clock(); }
  std::optional<Horizon> horizon() override { return inner_.horizon(); }

 private:
  struct Limited {
    ClientMount mount;
    Clock::time_point last;
  };
  ClientMount& of(const std::string& client) {
    std::string address = client;
    if (const std::size_t colon = address.rfind(':');
        colon != std::string::npos && address.find(']', colon) == std::string::npos &&
        address.find_first_not_of("0123456789", colon + 1) == std::string::npos)
      address.erase(colon);
    const Clock::time_point now = Clock::now();
    // An address quiet for a second has nothing left to count.
    for (auto it = by_address_.begin(); it != by_address_.end();)
      it = now - it->second.last >= std::chrono::seconds(1) ? by_address_.erase(it) : std::next(it);
    auto [it, made] = by_address_.try_emplace(address, Limited{ClientMount(inner_, chatter_), now});
    it->second.last = now;
    return it->second.mount;
  }

  Mount& inner_;
  std::function<void(const std::string&)>& chatter_;
  std::map<std::string, Limited> by_address_;
};

struct Client {
  int fd = -1;
  Kind kind = Kind::Lx200;
  std::string name;     // "LX200 127.0.0.1:50312"
  std::string address;  // "127.0.0.1"
  bool loopback = true;
  std::string in;   // bytes read and not yet taken: the next turn's share
  std::string out;  // answers not yet taken by the client
  std::unique_ptr<ClientMount> mount;
  std::unique_ptr<Lx200Session> lx200;
  StellariumReader stellarium;
  Clock::time_point opened{};
  Clock::time_point active{};  // its last whole command; Stellarium: the last time it read all
  std::optional<Clock::time_point> begun;  // a command begun and not ended, since
  bool heard = false;                      // it has sent a byte
  std::uint32_t widest_window = 0;         // Stellarium: the widest receive window it offered
  bool ended = false;                      // it sent no more (its end of the connection)
  bool drop = false;
  std::string why;  // why it is dropped, for the note
};

// The most bytes read for a client ahead of its turns.
constexpr std::size_t kReadAhead = 4096;

}  // namespace

std::string address_text(const sockaddr_storage& a, socklen_t n) {
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(&a), n, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  if (a.ss_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}

struct Server::State {
  ServerOptions options;
  bool stored = false;  // a GoTo or sync stored a new position since the last broadcast
  StoreWatch mount;
  std::function<void(const std::string&)> note;
  std::function<void(const std::string&)> chatter;
  std::function<void(const std::string&)> refusal;

  int signals = -1;
  int ended_by = 0;
  std::vector<Listener> listeners;
  std::list<Client> clients;  // the serial line is never among them
  std::vector<Service*> services;
  std::unique_ptr<ServiceMount> service_mount;  // the services' clients move the mount here
  // The serial line: the pseudo-terminal's two sides (the link keeps the client's side
  // open, so that a client closing it never leaves the line hung up) and its session.
  int serial_master = -1, serial_slave = -1;
  std::string serial_device;
  bool serial_linked = false;
  std::unique_ptr<ClientMount> serial_mount;
  std::unique_ptr<Lx200Session> serial_session;
  std::string serial_out;
  std::optional<Clock::time_point> serial_begun;     // a half command since
  std::optional<Clock::time_point> serial_answered;  // answers written, maybe not read

  // GoTos and syncs take the disk's time: at most one a turn over all clients, so that
  // the others' answers never wait behind more than one store.
  int stores_this_turn = 0;

  Clock::time_point next_position = Clock::now();
  Clock::time_point last_refusal_note{};
  bool refused_any = false;

  State(const ServerOptions& o, Mount& m, std::function<void(const std::string&)> n,
        std::function<void(const std::string&)> c, std::function<void(const std::string&)> r)
      : options(o),
        mount(m, stored),
        note(std::move(n)),
        chatter(std::move(c)),
        refusal(std::move(r)) {
    if (!chatter) chatter = note;
    if (!refusal) refusal = note;
    service_mount = std::make_unique<ServiceMount>(mount, chatter);
  }

  void tell(const std::string& line) {
    if (!options.quiet) chatter(line);
  }

  std::string open_listener(Kind kind, int port);
  std::string open_serial();
  void accept_from(const Listener& l);
  bool make_room(Clock::time_point now);
  void read_from(Client& c);
  void take_turn(Client& c, Clock::time_point now);
  void send_to(Client& c);
  void serial_read(Clock::time_point now);
  void serial_send(Clock::time_point now);
  void serial_timers(Clock::time_point now);
  void answer_stellarium(Client& c, std::string_view bytes);
  void broadcast_position();
  bool reads_its_messages(Client& c);
  void close_client(std::list<Client>::iterator it);
  void run();
  void close_all();
};

std::string Server::State::open_listener(Kind kind, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const std::string what =
      std::string(kind_name(kind)) + " on " + quote_name(options.bind) + " port " + service;
  if (const int e = ::getaddrinfo(options.bind.c_str(), service.c_str(), &hints, &found); e != 0)
    return "cannot listen for " + what + ": " + ::gai_strerror(e);
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          found->ai_protocol);
  if (fd < 0) {
    const int err = errno;
    ::freeaddrinfo(found);
    return "cannot listen for " + what + ": " + system_error(err);
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::freeaddrinfo(found);
    ::close(fd);
    return "cannot listen for " + what + ": " + system_error(err);
  }
  ::freeaddrinfo(found);
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  listeners.push_back({fd, kind, address_text(a, n)});
  return {};
}

std::string Server::State::open_serial() {
  const std::string& path = options.serial_path;
  const std::string cannot = "cannot open the serial line at " + quote_name(path) + ": ";
  // Never over a file of the operator's: only a link an earlier run left behind (into
  // /dev/pts/, to a pseudo-terminal that is gone) is replaced.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    char target[4096];
    const ssize_t n =
        S_ISLNK(st.st_mode) ? ::readlink(path.c_str(), target, sizeof target - 1) : -1;
    const std::string to = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    struct stat followed {};
    const bool dangling = ::stat(path.c_str(), &followed) != 0 && errno == ENOENT;
    if (!to.starts_with("/dev/pts/") || !dangling)
      return cannot + "it exists and is not a link left by an earlier run (a link to a " +
             "pseudo-terminal in /dev/pts/ that is gone)";
  }
  serial_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (serial_master < 0 || ::grantpt(serial_master) != 0 || ::unlockpt(serial_master) != 0)
    return cannot + system_error(errno);
  const char* name = ::ptsname(serial_master);
  if (!name) return cannot + system_error(errno);
  serial_device = name;
  serial_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (serial_slave < 0) return cannot + system_error(errno);
  // Raw bytes both ways, as a serial port carries them.
  termios t{};
  if (::tcgetattr(serial_slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(serial_slave, TCSANOW, &t);
  }
  const int flags = ::fcntl(serial_master, F_GETFL);
  ::fcntl(serial_master, F_SETFL, flags | O_NONBLOCK);
  // The link is made under a name of its own and renamed into place: a client never
  // finds PATH half made.
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(name, temporary.c_str()) != 0) return cannot + system_error(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return cannot + system_error(err);
  }
  serial_linked = true;
  watch_faults(path, serial_device);
  serial_mount = std::make_unique<ClientMount>(mount, refusal);
  serial_session = std::make_unique<Lx200Session>(*serial_mount, "serial " + path);
  return {};
}

// A full link makes room for a newcomer: an LX200 connection that said nothing since it
// opened kSilentLimit ago (LX200 clients speak first), else the client idle longest,
// once idle for kIdleLimit.
bool Server::State::make_room(Clock::time_point now) {
  auto victim = clients.end();
  for (auto it = clients.begin(); it != clients.end(); ++it) {
    if (it->kind != Kind::Lx200 || it->heard || it->drop) continue;
    if (now - it->opened < Millis(kSilentLimitMs)) continue;
    if (victim == clients.end() || it->opened < victim->opened) victim = it;
  }
  if (victim != clients.end()) {
    victim->why = "silent since it connected, its place given to a new client";
    close_client(victim);
    return true;
  }
  for (auto it = clients.begin(); it != clients.end(); ++it) {
    if (it->drop || now - it->active < Millis(kIdleLimitMs)) continue;
    if (victim == clients.end() || it->active < victim->active) victim = it;
  }
  if (victim == clients.end()) return false;
  victim->why =
      "idle for " +
      std::to_string(
          std::chrono::duration_cast<std::chrono::seconds>(now - victim->active).count()) +
      " s, its place given to a new client";
  close_client(victim);
  return true;
}

void Server::State::accept_from(const Listener& l) {
  for (;;) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    const int fd =
        ::accept4(l.fd, reinterpret_cast<sockaddr*>(&a), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none left (EAGAIN), or one that gave up before it was taken
    const Clock::time_point now = Clock::now();
    const std::string name = std::string(kind_name(l.kind)) + " " + address_text(a, n);
    const std::string host = host_text(a, n);
    const bool loopback = is_loopback(a);
    std::string refused;
    if (!loopback) {
      std::size_t same = 0;
      for (const Client& c : clients) same += !c.drop && !c.loopback && c.address == host;
      if (same >= kPerAddress)
        refused = "refused, " + std::to_string(kPerAddress) + " connections from " + host +
                  " are served already";
    }
    if (refused.empty() && clients.size() >= kMaxClients && !make_room(now))
      refused = "refused, " + std::to_string(kMaxClients) + " clients are served already";
    if (!refused.empty()) {
      ::close(fd);
      if (!refused_any || now - last_refusal_note >= std::chrono::seconds(1)) {
        refusal(name + ": " + refused);
        last_refusal_note = now;
        refused_any = true;
      }
      continue;
    }
    // A small send buffer: answers a client does not read wait in the link, where they
    // are counted, not by the megabyte in the kernel. Keepalive and a time-out for
    // unacknowledged data: a peer that vanished frees its place.
    const int on = 1, send_buffer = kSendBuffer, idle = 20, interval = 10, probes = 4;
    const unsigned user_timeout = kVanishedLimitMs;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Client& c = clients.emplace_back();
    c.fd = fd;
    c.kind = l.kind;
    c.name = name;
    c.address = host;
    c.loopback = loopback;
    c.opened = c.active = now;
    c.mount = std::make_unique<ClientMount>(mount, refusal);
    if (l.kind == Kind::Lx200) c.lx200 = std::make_unique<Lx200Session>(*c.mount, name);
    tell(name + ": connected");
    if (l.kind == Kind::Stellarium) {
      // Where the telescope is, at once: Stellarium draws its reticle there.
      const Place p = mount.position();
      c.out = stellarium_position(place_for_client(p, options.stellarium_equinox, unix_now()),
                                  micros_now());
      send_to(c);
    }
  }
}

void Server::State::answer_stellarium(Client& c, std::string_view bytes) {
  const bool ok = c.stellarium.feed(bytes, [&](WirePlace sent) {
    if (!(sent.dec_degrees >= -90 && sent.dec_degrees <= 90)) {
      refusal(c.name + ": goto refused: DEC beyond 90 degrees, nothing stored");
      return;
    }
    const Place of_date = place_of_date(sent, options.stellarium_equinox, unix_now());
    c.mount->go_to(target_of(of_date), c.name);
  });
  if (!ok) {
    c.drop = true;
    c.why = "not Stellarium's messages";
  }
}

// What the socket holds, up to kReadAhead bytes waiting for the client's turns.
void Server::State::read_from(Client& c) {
  if (c.ended || c.in.size() >= kReadAhead) return;
  char buffer[kReadAhead];
  const ssize_t n = ::recv(c.fd, buffer, kReadAhead - c.in.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    c.ended = true;
    c.why = n == 0 ? "" : system_error(errno);
    return;
  }
  c.heard = true;
  c.in.append(buffer, static_cast<std::size_t>(n));
}

// The client's share of a turn: a few commands; the rest waits for the next turn.
void Server::State::take_turn(Client& c, Clock::time_point now) {
  if (!c.in.empty()) {
    const int moves_before = c.mount->moves();
    bool held = false;
    if (c.kind == Kind::Lx200) {
      const Lx200Session::Fed f =
          c.lx200->feed_some(c.in, c.out, kCommandsPerTurn, stores_this_turn == 0 ? 1 : 0);
      stores_this_turn += moves_before != c.mount->moves();
      held = f.held;
      c.in.erase(0, f.used);
      if (f.commands > 0) c.active = now;
      if (f.too_long) {
        c.drop = true;
        c.why = "a command longer than " + std::to_string(kLongestLx200Line) + " bytes";
        return;
      }
    } else if (stores_this_turn == 0) {
      // A goto is a store: one message a turn.
      const std::size_t n = std::min(c.in.size(), kStellariumGotoLength);
      answer_stellarium(c, std::string_view(c.in).substr(0, n));
      c.in.erase(0, n);
      stores_this_turn += moves_before != c.mount->moves();
      if (c.drop) return;
    }
    // A GoTo that waits for its turn to store is whole: it is not a command begun.
    const bool begun = c.kind == Kind::Lx200 ? c.lx200->begun() && !held : c.stellarium.begun();
    if (!begun)
      c.begun.reset();
    else if (!c.begun)
      c.begun = now;
  }
  send_to(c);
  if (c.drop) return;
  if (c.begun && now - *c.begun >= Millis(kBegunLimitMs)) {
    c.drop = true;
    c.why = std::string("a ") + (c.kind == Kind::Lx200 ? "command" : "message") +
            " begun and not finished within " + std::to_string(kBegunLimitMs / 1000) + " s";
    return;
  }
  // Its end of the connection, once what it sent is answered.
  if (c.ended && c.in.empty()) c.drop = true;
}

void Server::State::send_to(Client& c) {
  while (!c.out.empty() && !c.drop) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      c.drop = true;
      c.why = system_error(errno);
      return;
    }
    c.out.erase(0, static_cast<std::size_t>(n));
  }
  if (c.out.size() > kMaxQueued) {
    c.drop = true;
    c.why = "more than " + std::to_string(kMaxQueued / 1024) + " KiB of answers not read";
  }
}

void Server::State::serial_read(Clock::time_point now) {
  char buffer[kReadAhead];
  const ssize_t n = ::read(serial_master, buffer, sizeof buffer);
  if (n <= 0) return;
  // A line carries no end of a connection: after a pause a new client may be at the
  // other end, and what was left of the last one is not theirs.
  serial_timers(now);
  std::string_view bytes(buffer, static_cast<std::size_t>(n));
  while (!bytes.empty()) {
    const Lx200Session::Fed f = serial_session->feed_some(bytes, serial_out, kCommandsPerTurn);
    bytes.remove_prefix(f.used);
    if (f.too_long) {
      // A serial line cannot be closed: the client's half command is dropped instead.
      tell("serial " + options.serial_path + ": a command longer than " +
           std::to_string(kLongestLx200Line) + " bytes, dropped");
      serial_session->reset();
      // The rest of this command goes with it, up to its '#'.
      const std::size_t end = bytes.find('#');
      bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
  }
  if (!serial_session->begun())
    serial_begun.reset();
  else if (!serial_begun)
    serial_begun = now;
  serial_send(now);
}

void Server::State::serial_send(Clock::time_point now) {
  bool wrote = false;
  while (!serial_out.empty()) {
    const ssize_t n = ::write(serial_master, serial_out.data(), serial_out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    serial_out.erase(0, static_cast<std::size_t>(n));
    wrote = true;
  }
  if (wrote) serial_answered = now;
  if (serial_out.size() > kMaxQueued) {
    // Nobody reads the line: what waits on it is thrown away.
    serial_out.clear();
    ::tcflush(serial_slave, TCIFLUSH);
  }
}

// The serial line starts each client fresh: a half command left kBegunLimit is dropped,
// and so are answers not read within it.
void Server::State::serial_timers(Clock::time_point now) {
  if (serial_master < 0) return;
  if (serial_begun && now - *serial_begun >= Millis(kBegunLimitMs)) {
    serial_session->reset();
    serial_begun.reset();
  }
  if (serial_answered && now - *serial_answered >= Millis(kBegunLimitMs)) {
    serial_answered.reset();
    int unread = 0;
    if (::ioctl(serial_slave, FIONREAD, &unread) == 0 && unread > 0) {
      ::tcflush(serial_slave, TCIFLUSH);
      serial_out.clear();
      serial_session->reset();
    }
  }
}

void Server::State::broadcast_position() {
  bool any = false;
  for (const Client& c : clients) any = any || (c.kind == Kind::Stellarium && !c.drop);
  if (!any) return;
  const Place p = mount.position();
  const std::string message = stellarium_position(
      place_for_client(p, options.stellarium_equinox, unix_now()), micros_now());
  const Clock::time_point now = Clock::now();
  for (Client& c : clients) {
    if (c.kind != Kind::Stellarium || c.drop) continue;
    c.out += message;
    send_to(c);
    if (c.out.empty() && reads_its_messages(c)) c.active = now;
  }
}

// Whether a Stellarium client takes the messages it is sent: the receive window it
// offers stays near the widest it offered (one that does not read offers less with each
// message). Where the system does not say, every message sent counts as taken.
bool Server::State::reads_its_messages(Client& c) {
  tcp_info info{};
  socklen_t n = sizeof info;
  if (::getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &n) != 0 ||
      n < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
    return true;
  c.widest_window = std::max(c.widest_window, info.tcpi_snd_wnd);
  // A few messages' worth of slack, in the window's own steps.
  const std::uint32_t step = 1u << info.tcpi_snd_wscale;
  return info.tcpi_snd_wnd + std::max<std::uint32_t>(2 * step, 10 * kStellariumPositionLength) >=
         c.widest_window;
}

void Server::State::close_client(std::list<Client>::iterator it) {
  ::close(it->fd);
  tell(it->name + (it->why.empty() ? ": gone" : ": closed, " + it->why));
  clients.erase(it);
}

void Server::State::run() {
  std::vector<pollfd> fds;
  std::vector<Client*> of_fd;
  std::size_t turn = 0;
  for (;;) {
    const Clock::time_point before = Clock::now();
    fds.clear();
    of_fd.clear();
    fds.push_back({signals, POLLIN, 0});
    for (const Listener& l : listeners) fds.push_back({l.fd, POLLIN, 0});
    const std::size_t serial_at = fds.size();
    if (serial_master >= 0)
      fds.push_back(
          {serial_master, static_cast<short>(POLLIN | (serial_out.empty() ? 0 : POLLOUT)), 0});
    const std::size_t clients_at = fds.size();
    bool stellarium = false;
    // Idle, the link sleeps without end; a client with bytes waiting for their turn
    // keeps it awake, a command begun wakes it at its limit, a Stellarium client once a
    // second, a service when it asks to be.
    int timeout = -1;
    auto sooner = [&](int ms) {
      if (ms >= 0 && (timeout < 0 || ms < timeout)) timeout = ms;
    };
    for (Client& c : clients) {
      const bool read = !c.ended && c.in.size() < kReadAhead;
      fds.push_back(
          {c.fd, static_cast<short>((read ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT)), 0});
      of_fd.push_back(&c);
      stellarium = stellarium || c.kind == Kind::Stellarium;
      if (!c.in.empty() || c.ended) sooner(0);
      if (c.begun) sooner(millis_until(*c.begun + Millis(kBegunLimitMs), before));
    }
    if (serial_begun) sooner(millis_until(*serial_begun + Millis(kBegunLimitMs), before));
    if (serial_answered) sooner(millis_until(*serial_answered + Millis(kBegunLimitMs), before));
    const std::size_t services_at = fds.size();
    for (const Service* s : services) fds.push_back({s->descriptor(), s->events(), 0});
    if (stellarium) sooner(millis_until(next_position, before));
    for (const Service* s : services) sooner(s->timeout_ms());
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      note(std::string("poll: ") + system_error(errno));
      return;
    }
    const Clock::time_point now = Clock::now();
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) > 0) {
        ended_by = static_cast<int>(info.ssi_signo);
        return;
      }
    }
    if (ready > 0) {
      for (std::size_t i = clients_at; i < services_at; ++i) {
        Client& c = *of_fd[i - clients_at];
        if (!c.drop && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) read_from(c);
      }
    }
    // Every client's share of this turn, whether or not its socket woke the loop: the
    // bytes of a backlog, and the limits of time. Who comes first turns with the turns,
    // so that the one store of a turn goes to each client in its turn.
    stores_this_turn = 0;
    for (std::size_t k = 0; k < of_fd.size(); ++k) {
      Client& c = *of_fd[(k + turn) % of_fd.size()];
      if (!c.drop) take_turn(c, now);
    }
    ++turn;
    if (serial_master >= 0) {
      if (ready > 0 && (fds[serial_at].revents & POLLIN)) serial_read(now);
      if (ready > 0 && (fds[serial_at].revents & POLLOUT)) serial_send(now);
      serial_timers(now);
    }
    for (std::size_t i = services_at; i < fds.size(); ++i) {
      Service& s = *services[i - services_at];
      const bool due = s.timeout_ms() == 0;
      if (fds[i].revents != 0 || due) s.serve(fds[i].revents);
    }
    if (stored) {
      for (Service* s : services) s->position_stored();
    }
    if (stored || Clock::now() >= next_position) {
      stored = false;
      next_position = Clock::now() + std::chrono::seconds(1);
      broadcast_position();
    }
    for (auto it = clients.begin(); it != clients.end();) {
      const auto next = std::next(it);
      if (it->drop) close_client(it);
      it = next;
    }
    // The listeners last: a newcomer finds the places that this turn freed.
    for (std::size_t i = 1; i < serial_at && ready > 0; ++i)
      if (fds[i].revents & POLLIN) accept_from(listeners[i - 1]);
  }
}

void Server::State::close_all() {
  for (Client& c : clients) ::close(c.fd);
  clients.clear();
  for (const Listener& l : listeners) ::close(l.fd);
  listeners.clear();
  if (serial_linked) {
    // Only the link this run made: a PATH that names something else now is left alone.
    char target[4096];
    const ssize_t n = ::readlink(options.serial_path.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == serial_device)
      ::unlink(options.serial_path.c_str());
    serial_linked = false;
    g_serial_path[0] = '\0';
  }
  if (serial_slave >= 0) ::close(serial_slave);
  if (serial_master >= 0) ::close(serial_master);
  serial_slave = serial_master = -1;
  if (signals >= 0) ::close(signals);
  signals = -1;
}

Server::Server(const ServerOptions& options, Mount& mount,
               std::function<void(const std::string&)> note,
               std::function<void(const std::string&)> chatter,
               std::function<void(const std::string&)> refusal)
    : s_(std::make_unique<State>(options, mount, std::move(note), std::move(chatter),
                                 std::move(refusal))) {}

Server::~Server() { s_->close_all(); }

std::string Server::open() {
  // A client that goes away while it is answered must not end the link.
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t ending = ending_set();
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  s_->signals = ::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  if (s_->signals < 0) return std::string("signalfd: ") + system_error(errno);
  if (s_->options.lx200_port) {
    if (std::string p = s_->open_listener(Kind::Lx200, *s_->options.lx200_port); !p.empty())
      return p;
  }
  if (s_->options.stellarium_port) {
    if (std::string p = s_->open_listener(Kind::Stellarium, *s_->options.stellarium_port);
        !p.empty())
      return p;
  }
  if (!s_->options.serial_path.empty()) {
    if (std::string p = s_->open_serial(); !p.empty()) return p;
  }
  return {};
}

std::string Server::listening() const {
  std::string out;
  for (const Listener& l : s_->listeners) {
    if (!out.empty()) out += ", ";
    out += std::string(kind_name(l.kind)) + " on " + l.shown;
  }
  if (s_->serial_linked) {
    if (!out.empty()) out += ", ";
    out += "LX200 on the serial line " + quote_name(s_->options.serial_path) + " (" +
           s_->serial_device + ")";
  }
  for (const Service* s : s_->services) {
    const std::string words = s->listening();
    if (words.empty()) continue;
    if (!out.empty()) out += ", ";
    out += words;
  }
  if (out.empty()) out = "nothing to listen on";
  return out;
}

void Server::run() { s_->run(); }

int Server::ending_signal() const { return s_->ended_by; }

bool Server::ends_cleanly(int sig) {
  return sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGQUIT;
}

void Server::add(Service& service) { s_->services.push_back(&service); }

Mount& Server::mount() { return *s_->service_mount; }

}  // namespace puntamov::link
