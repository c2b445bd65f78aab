// The link's one thread: every listener, every client and the serial line served by one
// poll loop. Nothing here knows of telescopes: LX200 bytes go to an Lx200Session per
// connection, Stellarium messages are turned to the place of date and back
// (equinox.h), and both reach the Mount.
//
// No client can stop the others: sockets never block; each client gets a few commands
// a turn (kCommandsPerTurn), the rest of its bytes wait for the next turn; a command
// longer than the protocol's longest closes its connection, and so do one begun and not
// ended within kBegunLimit and more than kMaxQueued bytes of answers it does not read
// (its socket's send buffer is kept small, so that the kernel holds little more). At
// most kMaxClients are served at once over all listeners, kPerAddress from one address
// beyond the loopback; when the link is full a new client takes the place of an LX200
// connection silent since it opened kSilentLimit ago, else of the client idle longest
// once idle for kIdleLimit, else it is refused. TCP keepalive and TCP_USER_TIMEOUT free
// the place of a peer that vanished within kVanishedLimit. GoTos and syncs of one
// client: at most kGoTosPerSecond a second.
//
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the loop, and so does every other signal that
// would end the link, through a signalfd (no handler runs): the serial line's link is
// always taken away.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/equinox.h"
#include "link/mount.h"

namespace puntamov::link {

inline constexpr std::size_t kMaxQueued = 64 * 1024;
inline constexpr std::size_t kMaxClients = 16;
inline constexpr std::size_t kPerAddress = 4;
inline constexpr int kCommandsPerTurn = 8;
inline constexpr int kSilentLimitMs = 5000;
inline constexpr int kIdleLimitMs = 10000;
inline constexpr int kBegunLimitMs = 2000;
inline constexpr int kVanishedLimitMs = 60000;
inline constexpr int kGoTosPerSecond = 10;
inline constexpr int kSendBuffer = 4096;

// An address as the link names it: "127.0.0.1:4030", "[::1]:4030".
std::string address_text(const sockaddr_storage& a, socklen_t n);

struct ServerOptions {
  std::string bind = "127.0.0.1";
  std::optional<int> lx200_port = 4030;  // nothing: that listener is off; 0: a free port
  std::optional<int> stellarium_port = 10001;
  Equinox stellarium_equinox = Equinox::J2000;
  std::string serial_path;  // empty: no serial line
  bool quiet = false;       // only refusals and problems on standard error
};

// One more thing the loop serves beside the planetarium clients: the page's HTTP
// daemon, the Alpaca discovery socket. A service lends the loop one descriptor and says
// when it must run again; it is called on the loop's own thread, and must never block.
class Service {
 public:
  virtual ~Service() = default;
  // The descriptor to poll (-1: none now) and the events wanted (POLLIN, POLLOUT).
  virtual int descriptor() const = 0;
  virtual short events() const { return 0x001; /* POLLIN */ }
  // Milliseconds until the service must run although its descriptor is quiet; -1: never.
  virtual int timeout_ms() const { return -1; }
  // Its descriptor is ready (`revents` as poll gives them) or its time has come (0).
  virtual void serve(short revents) = 0;
  // A GoTo or sync of any client stored a new position.
  virtual void position_stored() {}
  // Its words on the first line ("page on http://127.0.0.1:8030/"); empty: none.
  virtual std::string listening() const { return {}; }
};

class Server {
 public:
  // `note` takes the lines for standard error (without the program's name or line end);
  // `chatter` the connection lines and `refusal` the refusals, which each may hold to a
  // few a second (empty: they go to `note`).
  Server(const ServerOptions& options, Mount& mount, std::function<void(const std::string&)> note,
         std::function<void(const std::string&)> chatter = {},
         std::function<void(const std::string&)> refusal = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listeners and the serial line. Returns the problem (one line) when one
  // cannot be opened, else an empty string.
  std::string open();
  // What the server listens on, as its first line says it: "LX200 on 127.0.0.1:4030,
  // Stellarium on 127.0.0.1:10001".
  std::string listening() const;
  // Serves until a signal that ends it (which open() blocks for the whole process).
  void run();
  // The signal that ended run() (0 before).
  int ending_signal() const;
  // Whether `sig` ends the link as SIGTERM does, with status 0 (else the link, its
  // clean-up done, ends by the signal itself).
  static bool ends_cleanly(int sig);
  // A service the loop serves too, from the next turn on; it must outlive the server.
  void add(Service& service);
  // The mount as the services' clients move it: a GoTo or sync made through it is told
  // to every Stellarium client and every service at once, and each address has the
  // planetarium clients' limit of kGoTosPerSecond, however many connections it opens.
  // Services move the telescope through this one.
  Mount& mount();

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace puntamov::link
