// An HTTP request as the link's handlers see it, and their answer: plain values, so
// that a handler (the page's, Alpaca's) is tested without a socket, and the daemon that
// parses and sends them (libmicrohttpd in the link's poll loop) stays apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace puntamov::link {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "PUT", "POST", ...
  std::string path;    // decoded, without the query: "/api/v1/telescope/0/declination"
  HttpFields query;    // the query's parameters, decoded, in their order
  HttpFields form;     // an application/x-www-form-urlencoded body's, decoded
  HttpFields headers;  // as sent; names compared without regard to case
  std::string body;    // the body as sent (bounded by the daemon)
  std::string peer;    // "127.0.0.1:50312", "[::1]:50312"
};

struct HttpAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  HttpFields headers;  // beyond Content-Type and Content-Length
};

}  // namespace puntamov::link
