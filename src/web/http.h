#ifndef VANTOREL_WEB_HTTP_H_
#define VANTOREL_WEB_HTTP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "web/hub.h"
#include "web/request.h"

// The network side of the dashboard: listening, reading requests, writing
// answers and carrying the hub's WebSockets. Everything that touches the
// HTTP library lives behind this header, in one source file.
//
// One I/O thread reads and writes; handlers run on a pool of worker
// threads, so a handler that blocks (a file dialog, a slow disk) never
// holds up other requests or the sockets.
namespace vantorel::web {

// The error Serve gives after Close.
inline constexpr std::string_view kServerClosed = "http: Server closed";

struct HTTPOptions {
  // A request's header must have arrived this long after the connection
  // became ready to read it.
  std::chrono::milliseconds headerTimeout{10'000};
  // The whole request, header and body, must have arrived this long after
  // the connection became ready to read it; a connection past it is
  // closed.
  std::chrono::milliseconds requestTimeout{60'000};
  // Connections open at once (WebSockets included); one more is answered
  // 503 and closed at once, so that a flood of idle connections cannot
  // use up the process's files.
  int maxConnections = 512;
  // Of those, the connections other devices may hold open at once (on a
  // network bind): fewer than maxConnections, so that this PC always gets
  // in. One more from another device is answered 503 as above.
  int maxOtherConnections = 256;
  // isOwnPC tells whether a peer's address is this PC; absent, a loopback
  // address is. Tests stand a loopback peer in for another device with it.
  std::function<bool(std::string_view peer)> isOwnPC;
  // Handler threads; 0 gives one per processor, at least 4. Each keeps
  // its own allocator arena of a few megabytes once it has built a fight
  // page, so a larger pool costs memory without serving pages faster.
  int workers = 0;
  // A WebSocket gets a ping this often, and is dropped when no pong came
  // back for wsReadIdle (from the upgrade, then from the last pong).
  std::chrono::milliseconds wsPingEvery{54'000};
  std::chrono::milliseconds wsReadIdle{60'000};
  // A request body past this size closes the connection unanswered; the
  // routes that take uploads answer smaller excesses themselves.
  uint64_t bodyLimit = uint64_t{16} << 20;
  // bodyLimitFor, when set, gives a request's own limit from its header
  // (a route that takes larger uploads raises it); 0 keeps bodyLimit.
  std::function<uint64_t(const Request& head)> bodyLimitFor;
};

// Admit judges a request by its header alone (its body is empty): true
// when it may go on, else the response holds the refusal.
using Admit = std::function<bool(const Request&, Response&)>;

class HTTPServer {
 public:
  explicit HTTPServer(HTTPOptions options = {});
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Listen binds one TCP address ("127.0.0.1", "::1", "0.0.0.0") and port
  // (0: any free port) and gives the port bound. Error: "listen tcp
  // <address>:<port>: <cause>".
  core::Result<int> Listen(std::string_view address, int port);
  bool Listening() const;

  // Serve answers every request with the handler until Close, and gives
  // kServerClosed then (or the error that stopped it). A response that
  // asks for an upgrade turns its connection into a WebSocket of the hub.
  // admit, when given, sees each request that has a body as soon as its
  // header is in: a refused one is answered and its connection closed
  // without the body being read.
  //
  // A header over 8 KiB is answered 431 (414 when the request line alone
  // is that long), a bad or repeated Content-Length 400; the connection
  // is then closed.
  core::Status Serve(Handler handler, std::shared_ptr<Hub> hub, Admit admit = {});

  // Close stops listening and serving; open connections are dropped.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ProbeInstance asks 127.0.0.1 at the port for /api/status (1 s for the
// whole request) and tells whether a copy of this program that follows the
// game's log answers there: status 200, a JSON object whose "app" is
// "Vantorel" and whose "mode" is "Live" or "Waiting for log". A copy that
// replays a file, simulates or reviews does not count, so that it never
// keeps a plain start from running.
bool ProbeInstance(int port);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_HTTP_H_
