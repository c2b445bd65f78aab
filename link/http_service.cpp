/*
 * Serves the link's web page, its event streams and the keyless handlers from one libmicrohttpd
 * daemon that has no thread of its own: the caller polls descriptor() for at most timeout_ms() and
 * then calls serve(). A request passes from on_request, which gathers the body, to State::answer,
 * which checks host, origin, key and token before a handler runs. An event stream sleeps as a
 * suspended connection until publish, the keep-alive timer or a closed socket wakes it. Both sides
 * share State, which the daemon's callbacks hold by address. Call open() before polling, since
 * descriptor() is -1 until then.
 */
#include "link/http_service.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <microhttpd.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <list>

#include "errors/quote.h"

namespace puntamov::link {

namespace {

using Clock = std::chrono::steady_clock;

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 name pass through as
// they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool same_text(std::string_view a, std::string_view b) {
  // In constant time for texts of one length: the key and the token are compared so.
  if (a.size() != b.size()) return false;
  // Gathers the differing bits of every byte and looks at them once at the end; leaving the loop
  // at the first difference would make the time depend on how much of the text matches.
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Returns two hex digits for each random byte, so 16 bytes give 32 characters. getrandom may be
// interrupted or return fewer bytes than asked, hence the loop; any other failure throws, and no
// key is made from a partly filled buffer.
std::string hex_of_random(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("getrandom");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : raw) {
    out += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one form name or value: "a%20b+c" becomes "a b c", and "%41" gives 4 * 16 + 1 = 65, "A".
// A percent sign without two hex digits after it is kept as text, not treated as an error.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "127.0.0.1", "::1" for a socket address (no port).
std::string host_of(const sockaddr* a, socklen_t n) {
  char host[NI_MAXHOST] = "";
  if (::getnameinfo(a, n, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

// A null address gives an empty text. The buffers start as "?", which is what stays in the text if
// getnameinfo fails.
std::string peer_text(const sockaddr* a) {
  if (!a) return {};
  const socklen_t n = a->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  ::getnameinfo(a, n, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  if (a->sa_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}

// The host of a Host header or of an Origin's authority, without its port, in lower
// case: "[::1]:8030" -> "::1", "Pi.local:8030" -> "pi.local".
std::string host_part(std::string_view authority) {
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    return lower(authority.substr(1, close - 1));
  }
  // An IPv6 address without brackets, "::1", is cut at its first colon and comes out empty, which
  // answer() refuses. A final dot is dropped, so "pi.local.:8030" gives the same name as
  // "pi.local".
  std::string_view h = authority.substr(0, authority.find(':'));
  if (h.ends_with('.')) h.remove_suffix(1);
  return lower(h);
}

// A colon can only mean IPv6 here, so the address passed in must not carry a port.
std::string url_host(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

bool is_wildcard(const std::string& bind) { return bind == "0.0.0.0" || bind == "::"; }

// In State::keyless the path is a prefix, in State::page it must equal the request's path.
struct Route {
  std::string path;
  HttpService::Handler handler;
};

// One event stream: what waits for its client, newest-only per event name.
struct Stream {
  HttpService::State* s = nullptr;
  MHD_Connection* connection = nullptr;
  std::string out;     // bytes being sent
  HttpFields waiting;  // events not yet formatted, one per name
  // Set by the timer; read_stream clears it once it has written either the events or the
  // keep-alive line.
  bool keep_alive = false;
  // Must mirror the daemon's own state of the connection: set where it is suspended, cleared just
  // before it is resumed.
  bool suspended = false;
  // Once set, the stream closes as soon as nothing is left to send.
  bool ending = false;
};

// What one request gathers over the daemon's calls.
struct Gathered {
  std::string body;
  bool too_big = false;
};

const char kForbiddenPage[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"color-scheme\" content=\"dark\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>puntamov-link: key needed</title></head>"
    "<body bgcolor=\"#000000\" text=\"#b01010\"><h1>The key is missing</h1>"
    "<p>Open the address that <code>puntamov-link</code> printed on its standard error "
    "when it started: the line <code>page on http://...:PORT/?key=KEY</code>, or scan "
    "its QR code.</p></body></html>\n";

}  // namespace

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&&b&c=x=y" gives a
// = "1", b = "" and c = "x=y"; repeated names are all kept, in their order.
HttpFields decode_form(std::string_view text) {
  HttpFields out;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      out.emplace_back(percent_decoded(pair.substr(0, eq)),
                       eq == std::string_view::npos ? "" : percent_decoded(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

// Everything the service holds. The daemon gets a pointer to it in open() and each Stream keeps
// one, so it must stay at one address while the daemon runs. The key and the token are drawn when
// it is constructed, so a new start makes earlier addresses and cookies useless.
struct HttpService::State {
  HttpOptions options;
  std::function<void(const std::string&)> note;
  std::string key = hex_of_random(16);    // 128 bits
  std::string token = hex_of_random(16);  // for the POSTs of this start
  int listen_fd = -1;
  int port = 0;
  MHD_Daemon* daemon = nullptr;
  int epoll_fd = -1;
  std::vector<std::string> hosts;   // the names a Host header may give, in lower case
  std::vector<std::string> served;  // the interface addresses the listener serves
  std::vector<Route> keyless, page;
  std::string events_path;
  std::function<HttpFields()> first_events;
  // A list, because the daemon holds pointers to its elements while others are added and removed.
  std::list<Stream> streams;
  Clock::time_point next_keep_alive = Clock::now();
  bool resumed = false;  // a stream was resumed since the daemon last ran
  // call does its work and returns the milliseconds until it wants to run again, or a negative
  // number for no wish. next holds that time and serves only to shorten the poll; an empty one
  // sets no limit.
  struct Tick {
    std::function<int()> call;
    std::optional<Clock::time_point> next;
  };
  std::vector<Tick> ticks;
  std::vector<std::function<void()>> store_hooks;

  // Browsers share cookies between the ports of one host, so the port is in the name: two links on
  // one machine would otherwise overwrite each other's key.
  std::string cookie_name() const { return "puntamov_key_" + std::to_string(port); }

  std::string open();
  void find_hosts();
  MHD_Result answer(MHD_Connection* c, const char* url, const char* method,
                    const std::string& body);
  MHD_Result send(MHD_Connection* c, const HttpAnswer& a, bool set_cookie = false);
  MHD_Result start_stream(MHD_Connection* c);
  void run_ticks();
  void keep_alive();
  void wake(Stream& st);
  void end_streams();
  void drop_gone_streams();
};

namespace {

// The daemon calls this several times for one request: first with the headers alone, then for each
// piece of the body, and last with an upload size of 0. The Gathered object in con_cls links the
// calls. Setting *upload_size to 0 tells the daemon that the piece was consumed.
MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                      const char*, const char* upload, std::size_t* upload_size, void** con_cls) {
  auto& s = *static_cast<HttpService::State*>(cls);
  if (*con_cls == nullptr) {
    auto* g = new Gathered;
    *con_cls = g;
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // A declared length over the limit is answered in this first call, before any of the body is
    // read. A body sent without a length is caught by the running total further down.
    if (length && std::strtoull(length, nullptr, 10) > kMaxBody) g->too_big = true;
    if (!g->too_big) return MHD_YES;
  }
  auto& g = *static_cast<Gathered*>(*con_cls);
  if (*upload_size != 0 && !g.too_big) {
    if (g.body.size() + *upload_size > kMaxBody) {
      g.too_big = true;
      g.body.clear();
    } else {
      g.body.append(upload, *upload_size);
    }
    *upload_size = 0;
    return MHD_YES;
  }
  *upload_size = 0;
  if (g.too_big) {
    HttpAnswer a{413,
                 "text/plain; charset=utf-8",
                 "A body of more than " + std::to_string(kMaxBody) + " bytes is refused.\n",
                 {{"Connection", "close"}}};
    return s.send(c, a);
  }
  return s.answer(c, url, method, g.body);
}

// Runs when a request ends, also when the client broke off, so it is the one place where Gathered
// is freed. Deleting a null pointer does nothing.
void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<Gathered*>(*con_cls);
  *con_cls = nullptr;
}

// The daemon calls this whenever it can send more of a stream. Bytes already formatted go first;
// waiting events are formatted only when those are gone, so that publish can still replace an
// event the client is slow to fetch.
ssize_t read_stream(void* cls, std::uint64_t, char* buf, std::size_t max) {
  Stream& st = *static_cast<Stream*>(cls);
  if (st.out.empty()) {
    // Names and data are written without escaping. Each must be a single line, since a line break
    // would end the field and an empty line the event.
    for (const auto& [name, data] : st.waiting)
      st.out += "event: " + name + "\ndata: " + data + "\n\n";
    st.waiting.clear();
    // Events prove the connection alive by themselves, so the comment line, which a browser
    // ignores, is sent only when there are none.
    if (st.out.empty() && st.keep_alive) st.out = ": keep-alive\n\n";
    st.keep_alive = false;
  }
  if (st.out.empty()) {
    if (st.ending) return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to say: the connection sleeps until an event wakes it.
    MHD_suspend_connection(st.connection);
    st.suspended = true;
    return 0;
  }
  // What does not fit in max stays in out for the next call, so an event may be sent in several
  // pieces.
  const std::size_t n = std::min(max, st.out.size());
  std::memcpy(buf, st.out.data(), n);
  st.out.erase(0, n);
  return static_cast<ssize_t>(n);
}

// Called when the daemon lets go of the stream's response. The entry is found by its address, as
// two streams may hold equal contents. Streams are also removed here during MHD_run, so no loop
// over the list may call that.
void free_stream(void* cls) {
  Stream* st = static_cast<Stream*>(cls);
  st->s->streams.remove_if([st](const Stream& x) { return &x == st; });
}

}  // namespace

// Collects the names a request may address the link by and, for a wildcard address, the addresses
// to print. It runs once, in open(), so an address the machine gets later is in neither list. If
// the interfaces cannot be listed, the names found so far remain.
void HttpService::State::find_hosts() {
  hosts = {"localhost", "127.0.0.1", "::1"};
  char name[HOST_NAME_MAX + 1] = "";
  if (::gethostname(name, sizeof name) == 0 && name[0] != '\0') {
    hosts.push_back(lower(name));
    hosts.push_back(lower(name) + ".local");
  }
  served.clear();
  if (!is_wildcard(options.bind)) {
    hosts.push_back(lower(options.bind));
    return;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  std::vector<std::string> loopback;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && !(family == AF_INET6 && options.bind == "::")) continue;
    if (family == AF_INET6) {
      const auto* a6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;  // needs a scope in a URL
    }
    const std::string h =
        host_of(i->ifa_addr, family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    if (h.empty()) continue;
    hosts.push_back(lower(h));
    auto& to = (i->ifa_flags & IFF_LOOPBACK) ? loopback : served;
    if (std::find(to.begin(), to.end(), h) == to.end()) to.push_back(h);
  }
  ::freeifaddrs(list);
  // Loopback addresses go last, so that addresses() begins with one that other devices can reach,
  // if there is one.
  served.insert(served.end(), loopback.begin(), loopback.end());
}

// Returns an empty text on success, else the problem in one line. The socket is opened here and
// not by the daemon, so that the system's reason for a failure can be reported.
std::string HttpService::State::open() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Only numeric addresses are taken, so opening never waits for a name lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(options.port);
  const std::string cannot =
      "cannot listen for the page on " + quote_name(options.bind) + " port " + service + ": ";
  if (const int e = ::getaddrinfo(options.bind.c_str(), service.c_str(), &hints, &found); e != 0)
    return cannot + ::gai_strerror(e);
  listen_fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       found->ai_protocol);
  if (listen_fd < 0) {
    // Saved first, because the cleanup calls may change errno.
    const int err = errno;
    ::freeaddrinfo(found);
    return cannot + std::strerror(err);
  }
  // Lets a restarted link take its port again while connections of the previous run are still in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool six = found->ai_family == AF_INET6;
  if (::bind(listen_fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listen_fd, 32) != 0) {
    const int err = errno;
    ::freeaddrinfo(found);
    ::close(listen_fd);
    listen_fd = -1;
    return cannot + std::strerror(err);
  }
  ::freeaddrinfo(found);
  // With port 0 in the options the system picks a free port. Reading it back gives the real
  // number, which the addresses and the cookie's name need.
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(six ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  find_hosts();

  // No threading flag is given, so the daemon works only inside MHD_run, on the caller's thread,
  // and State needs no lock. Event streams cannot sleep without MHD_ALLOW_SUSPEND_RESUME.
  unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
  if (six) flags |= MHD_USE_IPv6;
  daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &on_request, this,                         //
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listen_fd),          //
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kHttpConnections),  //
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(kHttpConnectionsPerIp),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kHttpIdleSeconds),  //
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(kHttpMemoryPerConnection),
      MHD_OPTION_NOTIFY_COMPLETED, &on_completed, nullptr,  //
      MHD_OPTION_END);
  if (!daemon) {
    ::close(listen_fd);
    listen_fd = -1;
    return cannot + "the HTTP daemon cannot start";
  }
  // This one descriptor becomes ready for the listener and for every connection the daemon
  // watches, so the poll loop needs no other.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
  epoll_fd = info ? info->epoll_fd : -1;
  if (epoll_fd < 0) return cannot + "the HTTP daemon has no epoll descriptor";
  return {};
}

// Turns a handler's answer into a daemon response and adds the headers that all these answers
// share. The body is copied, since the HttpAnswer is often a temporary that is gone before the
// bytes are sent.
MHD_Result HttpService::State::send(MHD_Connection* c, const HttpAnswer& a, bool set_cookie) {
  MHD_Response* r = MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, a.content_type.c_str());
  bool cache_said = false;
  for (const auto& [name, value] : a.headers) {
    const std::string n = lower(name);
    // Never a CORS header: no other site's script may read what the link answers.
    if (n.starts_with("access-control-")) continue;
    // The type is set above from content_type and the daemon works out the length; passing them on
    // would send them twice.
    if (n == "content-type" || n == "content-length") continue;
    cache_said = cache_said || n == "cache-control";
    MHD_add_response_header(r, name.c_str(), value.c_str());
  }
  if (!cache_said) MHD_add_response_header(r, "Cache-Control", "no-store");
  MHD_add_response_header(r, "Content-Security-Policy",
                          "default-src 'self'; frame-ancestors 'none'");
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
  if (set_cookie) {
    const std::string cookie = cookie_name() + "=" + key + "; Path=/; HttpOnly; SameSite=Strict";
    MHD_add_response_header(r, MHD_HTTP_HEADER_SET_COOKIE, cookie.c_str());
  }
  // Queueing takes its own reference to the response, so ours is dropped whether or not it
  // succeeded.
  const MHD_Result done = MHD_queue_response(c, static_cast<unsigned>(a.status), r);
  MHD_destroy_response(r);
  return done;
}

MHD_Result HttpService::State::start_stream(MHD_Connection* c) {
  // The timer stands still while there are no streams. Without a fresh start its old time would
  // have passed and the first client would get a keep-alive at once.
  if (streams.empty()) next_keep_alive = Clock::now() + std::chrono::milliseconds(kKeepAliveMs);
  Stream& st = streams.emplace_back();
  st.s = this;
  st.connection = c;
  // Asks the browser to wait 2000 ms before it reconnects. The first events follow once these
  // bytes are out, so a new client has a full state without waiting for a change.
  st.out = "retry: 2000\n\n";
  if (first_events) st.waiting = first_events();
  MHD_Response* r =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &read_stream, &st, &free_stream);
  // Without a response free_stream will never be called, so the entry is removed by hand. After a
  // failed queueing, destroying the response calls it, and removing the entry here too would take
  // out another stream.
  if (!r) {
    streams.pop_back();
    return MHD_NO;
  }
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
  MHD_add_response_header(r, "Cache-Control", "no-store");
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  const MHD_Result done = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return done;
}

// Decides on a complete request. The order matters: host and origin are checked for every route,
// then the keyless prefixes are tried, and only what remains needs the key. An unknown path is
// reported as 404 only to a client that has the key.
MHD_Result HttpService::State::answer(MHD_Connection* c, const char* url, const char* method_c,
                                      const std::string& body) {
  const std::string method = method_c ? method_c : "";
  const std::string path = url ? url : "/";
  const char* host_c = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  const std::string host = host_c ? host_c : "";
  const std::string host_name = host_part(host);
  // A name that merely resolves to this machine is not enough; it must be one that find_hosts
  // listed. A missing Host header gives an empty name and is refused too.
  if (host_name.empty() || std::find(hosts.begin(), hosts.end(), host_name) == hosts.end())
    return send(
        c,
        {421, "text/plain; charset=utf-8", "This link does not answer for that host name.\n", {}});
  const char* origin_c = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Origin");
  const bool foreign_origin = origin_c && !same_text(lower(origin_c), lower("http://" + host));
  const bool changes = method != "GET" && method != "HEAD";
  if (method == "OPTIONS")
    return send(c, {405,
                    "text/plain; charset=utf-8",
                    "No cross-origin requests.\n",
                    {{"Allow", "GET, HEAD, POST, PUT"}}});
  if (changes && foreign_origin)
    return send(
        c,
        {403, "text/plain; charset=utf-8", "A request from another site's page is refused.\n", {}});

  HttpRequest request;
  request.method = method;
  request.path = path;
  request.body = body;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  request.peer = peer_text(info ? info->client_addr : nullptr);
  MHD_get_connection_values(
      c, MHD_GET_ARGUMENT_KIND,
      [](void* to, MHD_ValueKind, const char* k, const char* v) {
        static_cast<HttpFields*>(to)->emplace_back(k ? k : "", v ? v : "");
        return MHD_YES;
      },
      &request.query);
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* to, MHD_ValueKind, const char* k, const char* v) {
        static_cast<HttpFields*>(to)->emplace_back(k ? k : "", v ? v : "");
        return MHD_YES;
      },
      &request.headers);
  const char* type = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  if (type && lower(type).starts_with("application/x-www-form-urlencoded"))
    request.form = decode_form(body);

  // The first matching prefix in the order of registration wins, so a longer prefix must be added
  // before a shorter one that covers it. These handlers receive every method except OPTIONS and
  // must check it themselves.
  for (const Route& r : keyless)
    if (path.starts_with(r.path)) return send(c, r.handler(request));

  const char* given = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "key");
  const char* kept = MHD_lookup_connection_value(c, MHD_COOKIE_KIND, cookie_name().c_str());
  // The key may come in the address, as printed, or in the cookie. Only a page opened by the
  // address sets the cookie, which then serves the page's later requests that carry no key.
  const bool by_query = given && same_text(given, key);
  if (!by_query && !(kept && same_text(kept, key)))
    return send(c, {403, "text/html; charset=utf-8", kForbiddenPage, {}});

  if (!events_path.empty() && path == events_path) {
    if (method != "GET")
      return send(c, {405, "text/plain; charset=utf-8", "GET only.\n", {{"Allow", "GET"}}});
    return start_stream(c);
  }
  for (const Route& r : page) {
    if (path != r.path) continue;
    if (method == "POST") {
      std::string sent;
      // The header wins over the form; in a form with several token fields the last counts. A
      // request with neither leaves the text empty, which never equals the 32 digits of the token.
      if (const char* t = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Puntamov-Token")) {
        sent = t;
      } else {
        for (const auto& [k, v] : request.form)
          if (k == "token") sent = v;
      }
      if (!same_text(sent, token))
        return send(c, {403,
                        "text/plain; charset=utf-8",
                        "This request needs the token of the page as the link serves it now: "
                        "reload the page.\n",
                        {}});
    } else if (changes) {
      return send(c, {405,
                      "text/plain; charset=utf-8",
                      "GET or POST only.\n",
                      {{"Allow", "GET, HEAD, POST"}}});
    }
    // GET, HEAD and a POST with the right token all reach the handler, which tells them apart by
    // request.method.
    return send(c, r.handler(request), by_query);
  }
  return send(c, {404, "text/plain; charset=utf-8", "Nothing here.\n", {}});
}

// A stream that is not suspended needs nothing: the daemon will call read_stream again and find
// what was added. The caller must therefore store the event or set the flag before waking.
void HttpService::State::wake(Stream& st) {
  if (!st.suspended) return;
  st.suspended = false;
  MHD_resume_connection(st.connection);
  // Outside its own thread the daemon is not woken by a resume: it must run again now.
  resumed = true;
}

void HttpService::State::keep_alive() {
  if (streams.empty()) return;
  const Clock::time_point now = Clock::now();
  if (now < next_keep_alive) return;
  // Counted from now and not from the time that was due, so a late loop sends one keep-alive and
  // does not catch up on those it missed.
  next_keep_alive = now + std::chrono::milliseconds(kKeepAliveMs);
  for (Stream& st : streams) {
    st.keep_alive = true;
    wake(st);
  }
}

// Calls each tick on every round of serve, whether its time has come or not. A tick must tell by
// itself whether it has work to do.
void HttpService::State::run_ticks() {
  const Clock::time_point now = Clock::now();
  for (Tick& t : ticks) {
    const int wanted = t.call();
    if (wanted >= 0)
      t.next = now + std::chrono::milliseconds(wanted);
    else
      t.next.reset();
  }
}

void HttpService::State::drop_gone_streams() {
  // A suspended connection is not watched by the daemon: a page closed (the phone
  // locked, the tab gone) is found here, so that the link stops its work for it at once.
  for (Stream& st : streams) {
    if (!st.suspended || st.ending) continue;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(st.connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) continue;
    char byte = 0;
    // Looks at the socket without waiting or taking bytes the daemon must still read. 0 means that
    // the client closed its side; EAGAIN, EWOULDBLOCK and EINTR mean only that there is nothing to
    // read now.
    const ssize_t n = ::recv(info->connect_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // The stream is not erased here. Once resumed, read_stream reports its end, and the daemon
      // then frees it through free_stream.
      st.ending = true;
      wake(st);
    }
  }
}

void HttpService::State::end_streams() {
  for (Stream& st : streams) {
    st.ending = true;
    wake(st);
  }
}

// ---------------------------------------------------------------------------------------

HttpService::HttpService(HttpOptions options, std::function<void(const std::string&)> note)
    : s_(std::make_unique<State>()) {
  s_->options = std::move(options);
  s_->note = std::move(note);
}

HttpService::~HttpService() {
  // The handlers may belong to objects already gone: a request that comes now gets
  // nothing of them.
  s_->keyless.clear();
  s_->page.clear();
  s_->events_path.clear();
  s_->first_events = nullptr;
  s_->ticks.clear();
  s_->store_hooks.clear();
  if (s_->daemon) {
    // Suspended connections must be resumed before the daemon stops: each ends its
    // stream, then the daemon closes them all.
    s_->end_streams();
    // Lets the resumed streams report their end while State is still whole, as their callbacks use
    // it. The loop after it resumes whatever is still suspended.
    MHD_run(s_->daemon);
    for (Stream& st : s_->streams) {
      if (st.suspended) {
        st.suspended = false;
        MHD_resume_connection(st.connection);
      }
    }
    MHD_stop_daemon(s_->daemon);
  }
  if (s_->listen_fd >= 0) ::close(s_->listen_fd);
}

std::string HttpService::open() { return s_->open(); }

void HttpService::add_keyless(std::string prefix, Handler handler) {
  s_->keyless.push_back({std::move(prefix), std::move(handler)});
}

void HttpService::add_page(std::string path, Handler handler) {
  s_->page.push_back({std::move(path), std::move(handler)});
}

void HttpService::add_events(std::string path, std::function<HttpFields()> first) {
  s_->events_path = std::move(path);
  s_->first_events = std::move(first);
}

// Queues the event for each open stream. A newer value replaces one of the same name not yet
// formatted, in its old place, so a slow client skips values and its queue never exceeds the
// number of names.
void HttpService::publish(const std::string& name, const std::string& data) {
  for (Stream& st : s_->streams) {
    auto at = std::find_if(st.waiting.begin(), st.waiting.end(),
                           [&](const auto& e) { return e.first == name; });
    if (at != st.waiting.end())
      at->second = data;
    else
      st.waiting.emplace_back(name, data);
    s_->wake(st);
  }
}

std::size_t HttpService::streams() const { return s_->streams.size(); }

void HttpService::add_tick(std::function<int()> tick) {
  // Due at once, so the next poll does not wait before the tick's first call.
  s_->ticks.push_back({std::move(tick), Clock::now()});
}

void HttpService::on_store(std::function<void()> told) {
  s_->store_hooks.push_back(std::move(told));
}

int HttpService::port() const { return s_->port; }
const std::string& HttpService::key() const { return s_->key; }
const std::string& HttpService::token() const { return s_->token; }

// A wildcard address cannot be opened in a browser, so the loopback address of the same family
// stands in for it. The text contains the key.
std::string HttpService::address() const {
  const std::string& b = s_->options.bind;
  const std::string host = is_wildcard(b) ? (b == "::" ? "[::1]" : "127.0.0.1") : url_host(b);
  return "http://" + host + ":" + std::to_string(s_->port) + "/?key=" + s_->key;
}

// State::served is filled only for a wildcard address; otherwise the list holds the single
// address.
std::vector<std::string> HttpService::addresses() const {
  if (s_->served.empty()) return {address()};
  std::vector<std::string> out;
  for (const std::string& h : s_->served)
    out.push_back("http://" + url_host(h) + ":" + std::to_string(s_->port) + "/?key=" + s_->key);
  return out;
}

// The wildcard addresses count as beyond loopback, since they take in the other interfaces too.
bool HttpService::beyond_loopback() const {
  const std::string& b = s_->options.bind;
  return !(b.starts_with("127.") || b == "::1" || b == "localhost");
}

int HttpService::descriptor() const { return s_->epoll_fd; }

// The longest time the poll may wait: the smallest of the daemon's timeout, the next keep-alive
// and the ticks' times, or -1 when none sets a limit. With 500 ms from the daemon, 200 to the
// keep-alive and a tick already due, it returns 0.
int HttpService::timeout_ms() const {
  if (!s_->daemon) return -1;
  if (s_->resumed) return 0;
  long long ms = -1;
  MHD_UNSIGNED_LONG_LONG t = 0;
  if (MHD_get_timeout(s_->daemon, &t) == MHD_YES)
    ms = static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(t, INT_MAX));
  const Clock::time_point now = Clock::now();
  const auto until = [&](Clock::time_point when) {
    // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
    // time came. A time already past is raised to 0, as a negative result would mean no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return std::max<long long>(0, left);
  };
  if (!s_->streams.empty()) {
    const long long k = until(s_->next_keep_alive);
    ms = ms < 0 ? k : std::min(ms, k);
  }
  for (const State::Tick& tick : s_->ticks) {
    if (!tick.next) continue;
    const long long k = until(*tick.next);
    ms = ms < 0 ? k : std::min(ms, k);
  }
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Must also run when the poll merely timed out, since the keep-alives, the search for closed pages
// and the ticks depend on it. The argument is not needed: the daemon asks its epoll descriptor
// itself.
void HttpService::serve(short) {
  if (!s_->daemon) return;
  s_->keep_alive();
  s_->drop_gone_streams();
  // Cleared before the daemon runs, as this run handles the streams resumed above. One that a tick
  // wakes afterwards sets it again, and timeout_ms then returns 0.
  s_->resumed = false;
  MHD_run(s_->daemon);
  // After the daemon's work: a stream opened in it is seen by the ticks at once.
  s_->run_ticks();
}

// Calls the hooks at once, in the order they were added, on the caller's thread. A hook must not
// add another, since that could move the vector during the loop.
void HttpService::position_stored() {
  for (const auto& told : s_->store_hooks) told();
}

std::string HttpService::listening() const { return "page on " + address(); }

}  // namespace puntamov::link
