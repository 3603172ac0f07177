#ifndef VANTOREL_TESTSUPPORT_CANNED_SERVER_H_
#define VANTOREL_TESTSUPPORT_CANNED_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time.h"

namespace vantorel::testsupport {

// CannedAnswer is what CannedServer sends for one request.
struct CannedAnswer {
  int status = 200;
  std::string body;
  // Sent besides Content-Length and "Connection: close".
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited before answering (a slow peer); cut short when the server goes.
  core::Duration delay{};
};

// RecordedRequest is one request as CannedServer read it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Header gives the value of the first header named name (any letter
  // case); empty when there is none.
  std::string Header(std::string_view name) const;
};

// CannedServer is a small HTTP/1.1 server on 127.0.0.1 at a free port, on a
// thread of its own, for tests of code that asks a web service: it answers
// each request from a script and records what it got. One answer per
// connection. The answer is the next queued one; with none queued, the
// handler's; without a handler, the default (404, empty).
class CannedServer {
 public:
  CannedServer();
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  // URL is "http://127.0.0.1:<port>", without a trailing slash.
  std::string URL() const;
  uint16_t Port() const;

  void Queue(CannedAnswer answer);
  void SetHandler(std::function<CannedAnswer(const RecordedRequest&)> handler);
  void SetDefault(CannedAnswer answer);

  // Requests is every request read so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // WaitForRequests waits until n requests were read; false when the
  // time-out passed first.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_CANNED_SERVER_H_
