// The link's HTTP listener: GNU libmicrohttpd without a thread of its own, in its epoll
// mode, its one epoll descriptor served by the link's poll loop as a Service.
//
// Every request must name the link in its Host header (else 421: a page of another site
// that rebinds its name to this machine gets nothing). Beyond that, every path needs the
// page's key, a random 128-bit value made at start: given once as `?key=`, it is kept in
// an HttpOnly, SameSite=Strict cookie; without it the answer is 403 and a short page
// saying where the address is printed. Paths given with add_keyless (Alpaca) need no
// key. A POST must carry the token of this start (header X-Puntamov-Token, or a form
// field `token`) and an Origin, when one is sent, that is the link's own; no answer ever
// carries a CORS header. Bodies of more than kMaxBody bytes are refused (413).
//
// The daemon's own limits keep one client from starving the others: connections in
// all and per address, an idle time-out, a memory limit per connection for its headers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/http_message.h"
#include "link/server.h"

namespace puntamov::link {

inline constexpr std::size_t kMaxBody = 4096;
inline constexpr unsigned kHttpConnections = 32;       // in all
inline constexpr unsigned kHttpConnectionsPerIp = 12;  // a browser opens about six
inline constexpr unsigned kHttpIdleSeconds = 10;       // a connection that says nothing
inline constexpr std::size_t kHttpMemoryPerConnection = 32 * 1024;
inline constexpr int kKeepAliveMs = 20000;  // a comment on every event stream

struct HttpOptions {
  std::string bind = "127.0.0.1";
  int port = 8030;  // 0: a free port
};

class HttpService final : public Service {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  // `note` takes the lines for standard error (without the program's name or line end).
  HttpService(HttpOptions options, std::function<void(const std::string&)> note);
  ~HttpService() override;
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Binds the port and starts the daemon; the problem (one line), else "".
  std::string open();

  // Requests whose path begins with `prefix` go to `handler` without the page's key
  // (Alpaca's "/management/" and "/api/v1/"); the Host check still applies, CORS
  // pre-flights are never answered with CORS headers.
  void add_keyless(std::string prefix, Handler handler);
  // A path of the page (exactly `path`), behind the key; a POST to it also needs the
  // token and the link's own Origin before the handler sees it.
  void add_page(std::string path, Handler handler);
  // A stream of Server-Sent Events at `path`, behind the key: a new stream is sent
  // the events `first()` gives (name, data) at once, then every event published. A value that
  // repeats is sent newest-only: an event not yet taken by a slow client is replaced by its
  // successor.
  void add_events(std::string path, std::function<HttpFields()> first);
  // Sends `data` (one line of JSON) as the event `name` on every open stream.
  void publish(const std::string& name, const std::string& data);
  std::size_t streams() const;
  // Called each time the loop serves the daemon (after its requests); returns the
  // milliseconds until it wants to be called again (-1: only at the next request).
  void add_tick(std::function<int()> tick);
  // Called when a GoTo or sync of any client stored a new position.
  void on_store(std::function<void()> told);

  int port() const;  // the port bound (0 until opened)
  const std::string& key() const;
  const std::string& token() const;
  // "http://127.0.0.1:8030/?key=KEY": the address for this machine.
  std::string address() const;
  // Bound beyond loopback: the page's address on each address of the machine's
  // interfaces that the listener serves (loopback last); else address() alone.
  std::vector<std::string> addresses() const;
  // Whether the listener is bound beyond this machine's loopback.
  bool beyond_loopback() const;

  int descriptor() const override;
  int timeout_ms() const override;
  void serve(short revents) override;
  void position_stored() override;
  // "page on http://127.0.0.1:8030/?key=KEY".
  std::string listening() const override;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// The query or form text "a=1&b=x%20y" as decoded pairs ('+' is a blank).
HttpFields decode_form(std::string_view text);

}  // namespace puntamov::link
