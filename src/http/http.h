#ifndef VANTOREL_HTTP_HTTP_H_
#define VANTOREL_HTTP_HTTP_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

// The program's one way to ask a web server: every client of an outside
// service (remote guide files, Discord webhooks, item data, updates) sends
// its requests through Send, so that all of them keep to the same rules:
// one connection handle per request, no signals, a time-out for the whole
// request, http and https only (redirects included), TLS certificates
// always verified, a cap on the answer's size, and error texts that never
// show the address's secret parts.
namespace vantorel::http {

// The answer size a request accepts unless it says otherwise: 8 MiB.
inline constexpr size_t kDefaultBodyLimit = size_t{8} << 20;

// FormPart is one part of a multipart form.
struct FormPart {
  std::string name;                  // "payload_json"; empty: no name
  std::string data;
  std::vector<std::string> headers;  // "Content-Type: image/png"
};

// Pin names the address a host name and port are reached at: an IP
// address, IPv6 without brackets.
struct Pin {
  std::string host;
  int port = 0;
  std::string address;
};

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "User-Agent: ...", replacing the library's own
  // A POST sends body as it is, or the form when it has parts.
  std::string body;
  std::vector<FormPart> form;
  core::Duration timeout = std::chrono::seconds(20);  // the whole request
  bool follow_redirects = false;                      // up to 10
  // The answer's body may hold this many bytes; one more fails the request.
  size_t body_limit = kDefaultBodyLimit;
  // When set, takes the body piece by piece as it arrives (a download to a
  // file) instead of Response::body; returning false stops the transfer.
  std::function<bool(std::string_view piece)> sink;
  // Texts of the address (an access key, a token) never shown in errors.
  std::vector<std::string> secrets;
  // When not empty, the request reaches each host name only at the
  // address given here, looks up no name, goes through no proxy, and
  // refuses to connect to any address not given: the caller has checked
  // where it goes.
  std::vector<Pin> pins;
};

// Why a request failed before a whole answer was read.
enum class Failure {
  kNone,
  kSetup,       // the request could not be made
  kBadAddress,  // not an http or https address
  kTimeout,
  kConnect,     // no name, no route, refused, or an address not pinned
  kTLS,         // the secure connection failed, its certificate included
  kTooLarge,    // the body went over body_limit
  kStopped,     // the sink refused a piece
  kOther,
};

struct Response {
  long code = 0;       // the last status line's code; 0 when none came
  std::string reason;  // its reason as sent; HTTP/2 sends none
  std::string body;    // empty when a sink took it
  // Where a redirect that was not followed points, as an absolute
  // address; empty when the answer is no redirect.
  std::string redirect;
  Failure failure = Failure::kNone;
  // What failed, in the library's words, the secrets masked; empty when
  // failure is kNone.
  std::string error;

  bool Ok() const { return failure == Failure::kNone; }
  // Status is the code and reason as in "503 Service Unavailable"; the
  // usual reason for a code when the answer gave none.
  std::string Status() const;
};

// Send makes one request and waits for its whole answer.
Response Send(const Request& request);

// Mask replaces every secret in text with "xxxxx".
std::string Mask(std::string_view text, const std::vector<std::string>& secrets);

// ReasonOf is the usual reason phrase of a status code; empty for codes
// without one here.
std::string_view ReasonOf(long code);

}  // namespace vantorel::http

#endif  // VANTOREL_HTTP_HTTP_H_
