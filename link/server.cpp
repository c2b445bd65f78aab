#include "link/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <vector>

#include "errors/quote.h"
#include "link/lx200.h"
#include "link/stellarium.h"

namespace puntamov::link {

namespace {

using Clock = std::chrono::steady_clock;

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

// "127.0.0.1:4030", "[::1]:4030".
std::string address_text(const sockaddr_storage& a, socklen_t n) {
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(&a), n, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  if (a.ss_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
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

struct Listener {
  int fd = -1;
  Kind kind = Kind::Lx200;
  std::string shown;  // "127.0.0.1:4030"
};

struct Client {
  int fd = -1;
  Kind kind = Kind::Lx200;
  std::string name;  // "LX200 127.0.0.1:50312"
  std::string out;   // answers not yet taken by the client
  std::unique_ptr<Lx200Session> lx200;
  StellariumReader stellarium;
  bool drop = false;
  std::string why;  // why it is dropped, for the note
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

}  // namespace

struct Server::State {
  ServerOptions options;
  bool stored = false;  // a GoTo or sync stored a new position since the last broadcast
  StoreWatch mount;
  std::function<void(const std::string&)> note;

  int signals = -1;
  std::vector<Listener> listeners;
  std::list<Client> clients;  // the serial line is never among them
  std::vector<Service*> services;
  // The serial line: the pseudo-terminal's two sides (the link keeps the client's side
  // open, so that a client closing it never leaves the line hung up) and its session.
  int serial_master = -1, serial_slave = -1;
  std::string serial_device;
  bool serial_linked = false;
  std::unique_ptr<Lx200Session> serial_session;
  std::string serial_out;

  Clock::time_point next_position = Clock::now();
  Clock::time_point last_refusal_note{};
  bool refused_any = false;

  State(const ServerOptions& o, Mount& m, std::function<void(const std::string&)> n)
      : options(o), mount(m, stored), note(std::move(n)) {}

  void tell(const std::string& line) {
    if (!options.quiet) note(line);
  }

  std::string open_listener(Kind kind, int port);
  std::string open_serial();
  void accept_from(const Listener& l);
  void read_from(Client& c);
  void send_to(Client& c);
  void serial_read();
  void serial_send();
  void answer_stellarium(Client& c, std::string_view bytes);
  void broadcast_position();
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
  // Never over a file of the operator's: only a link left by an earlier run is replaced.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    return cannot + "it exists and is not a symbolic link";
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
  serial_session = std::make_unique<Lx200Session>(mount, "serial " + path);
  return {};
}

void Server::State::accept_from(const Listener& l) {
  for (;;) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    const int fd =
        ::accept4(l.fd, reinterpret_cast<sockaddr*>(&a), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none left (EAGAIN), or one that gave up before it was taken
    const std::string name = std::string(kind_name(l.kind)) + " " + address_text(a, n);
    if (clients.size() >= kMaxClients) {
      ::close(fd);
      const Clock::time_point now = Clock::now();
      if (!refused_any || now - last_refusal_note >= std::chrono::seconds(1)) {
        note(name + ": refused, " + std::to_string(kMaxClients) + " clients are served already");
        last_refusal_note = now;
        refused_any = true;
      }
      continue;
    }
    Client& c = clients.emplace_back();
    c.fd = fd;
    c.kind = l.kind;
    c.name = name;
    if (l.kind == Kind::Lx200) c.lx200 = std::make_unique<Lx200Session>(mount, name);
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
    if (!(sent.dec_degrees >= -90 && sent.dec_degrees <= 90)) return;
    const Place of_date = place_of_date(sent, options.stellarium_equinox, unix_now());
    mount.go_to(target_of(of_date), c.name);
  });
  if (!ok) {
    c.drop = true;
    c.why = "not Stellarium's messages";
  }
}

void Server::State::read_from(Client& c) {
  char buffer[4096];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    c.drop = true;
    c.why = n == 0 ? "" : system_error(errno);
    return;
  }
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  if (c.kind == Kind::Lx200) {
    if (!c.lx200->feed(bytes, c.out)) {
      c.drop = true;
      c.why = "a command longer than " + std::to_string(kLongestLx200Line) + " bytes";
    }
  } else {
    answer_stellarium(c, bytes);
  }
  send_to(c);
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

void Server::State::serial_read() {
  char buffer[4096];
  const ssize_t n = ::read(serial_master, buffer, sizeof buffer);
  if (n <= 0) return;
  if (!serial_session->feed(std::string_view(buffer, static_cast<std::size_t>(n)), serial_out)) {
    // A serial line cannot be closed: the client's half command is dropped instead.
    tell("serial " + options.serial_path + ": a command longer than " +
         std::to_string(kLongestLx200Line) + " bytes, dropped");
    serial_session = std::make_unique<Lx200Session>(mount, "serial " + options.serial_path);
  }
  serial_send();
}

void Server::State::serial_send() {
  while (!serial_out.empty()) {
    const ssize_t n = ::write(serial_master, serial_out.data(), serial_out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    serial_out.erase(0, static_cast<std::size_t>(n));
  }
  if (serial_out.size() > kMaxQueued) {
    // Nobody reads the line: what waits on it is thrown away.
    serial_out.clear();
    ::tcflush(serial_slave, TCIOFLUSH);
  }
}

void Server::State::broadcast_position() {
  bool any = false;
  for (const Client& c : clients) any = any || (c.kind == Kind::Stellarium && !c.drop);
  if (!any) return;
  const Place p = mount.position();
  const std::string message = stellarium_position(
      place_for_client(p, options.stellarium_equinox, unix_now()), micros_now());
  for (Client& c : clients) {
    if (c.kind != Kind::Stellarium || c.drop) continue;
    c.out += message;
    send_to(c);
  }
}

void Server::State::close_client(std::list<Client>::iterator it) {
  ::close(it->fd);
  tell(it->name + (it->why.empty() ? ": gone" : ": closed, " + it->why));
  clients.erase(it);
}

void Server::State::run() {
  std::vector<pollfd> fds;
  std::vector<Client*> of_fd;
  for (;;) {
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
    for (Client& c : clients) {
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      of_fd.push_back(&c);
      stellarium = stellarium || c.kind == Kind::Stellarium;
    }
    const std::size_t services_at = fds.size();
    for (const Service* s : services) fds.push_back({s->descriptor(), s->events(), 0});
    // Idle, the link sleeps without end; a Stellarium client wakes it once a second, a
    // service when it asks to be.
    int timeout = -1;
    if (stellarium) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_position - Clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count() + 1));
    }
    for (const Service* s : services) {
      const int wanted = s->timeout_ms();
      if (wanted >= 0 && (timeout < 0 || wanted < timeout)) timeout = wanted;
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      note(std::string("poll: ") + system_error(errno));
      return;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) > 0) return;  // SIGTERM or SIGINT: the end
    }
    for (std::size_t i = 1; i < serial_at && ready > 0; ++i)
      if (fds[i].revents & POLLIN) accept_from(listeners[i - 1]);
    if (serial_master >= 0 && ready > 0) {
      if (fds[serial_at].revents & POLLIN) serial_read();
      if (fds[serial_at].revents & POLLOUT) serial_send();
    }
    for (std::size_t i = clients_at; i < services_at && ready > 0; ++i) {
      Client& c = *of_fd[i - clients_at];
      if (c.drop) continue;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(c);
      if (!c.drop && (fds[i].revents & POLLOUT)) send_to(c);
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
  }
  if (serial_slave >= 0) ::close(serial_slave);
  if (serial_master >= 0) ::close(serial_master);
  serial_slave = serial_master = -1;
  if (signals >= 0) ::close(signals);
  signals = -1;
}

Server::Server(const ServerOptions& options, Mount& mount,
               std::function<void(const std::string&)> note)
    : s_(std::make_unique<State>(options, mount, std::move(note))) {}

Server::~Server() { s_->close_all(); }

std::string Server::open() {
  // A client that goes away while it is answered must not end the link.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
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

void Server::add(Service& service) { s_->services.push_back(&service); }

Mount& Server::mount() { return s_->mount; }

}  // namespace puntamov::link
