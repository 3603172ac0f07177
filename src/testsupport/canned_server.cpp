/*
 * Answers HTTP requests from a script on a background thread and keeps a copy of each request for
 * the test to inspect. The constructor binds, listens and queues the first accept before starting
 * the thread; each accepted connection becomes a Session, which calls back into answerFor to
 * record the request and pick its answer. The test's thread and the server's thread meet in the
 * script and the request list, both guarded by one mutex, and a condition variable wakes
 * WaitForRequests.
 */
#include "testsupport/canned_server.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/strings.h"

namespace vantorel::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (core::EqualFold(k, name)) return v;
  }
  return {};
}

struct CannedServer::Impl {
  // Declared first so that it is destroyed last, after the acceptor that is built on it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;

  // Guards the queue, handler, fallback and requests. The port needs no lock, as it is set before
  // the thread starts.
  mutable std::mutex mu;
  mutable std::condition_variable got;
  std::deque<CannedAnswer> queued;
  std::function<CannedAnswer(const RecordedRequest&)> handler;
  CannedAnswer fallback{404, "", {}, {}};
  std::vector<RecordedRequest> requests;

  std::thread thread;  // last: runs once the members above exist

  // Runs on the server's thread. The request is recorded before an answer is picked, so a handler
  // that reads Requests finds its own request there.
  CannedAnswer answerFor(const RecordedRequest& req) {
    std::function<CannedAnswer(const RecordedRequest&)> h;
    {
      std::lock_guard lock(mu);
      requests.push_back(req);
      if (!queued.empty()) {
        CannedAnswer a = std::move(queued.front());
        queued.pop_front();
        got.notify_all();
        return a;
      }
      // Copied under the lock, so SetHandler can replace the handler while this call still runs
      // the old one.
      h = handler;
      if (!h) {
        got.notify_all();
        return fallback;
      }
    }
    // The handler runs without the lock, so that it may read Requests.
    CannedAnswer a = h(req);
    got.notify_all();
    return a;
  }

  void accept();
};

namespace {

// Session is one connection: read a request, wait, answer, close.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::function<CannedAnswer(const RecordedRequest&)> answer)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), answer_(std::move(answer)) {}

  void Start() {
    // 64 << 20 is 67108864 bytes. A larger body ends the read with an error, and the connection
    // then closes with nothing recorded or answered.
    parser_.body_limit(64 << 20);
    bhttp::async_read(socket_, buffer_, parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->onRequest();
    });
  }

 private:
  void onRequest() {
    const auto& msg = parser_.get();
    RecordedRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.body = msg.body();
    CannedAnswer a = answer_(req);
    res_.result(static_cast<unsigned>(a.status));
    res_.version(11);
    for (const auto& [k, v] : a.headers) res_.set(k, v);
    // Set after the scripted headers, so it replaces a Connection header from the script.
    res_.set(bhttp::field::connection, "close");
    res_.body() = std::move(a.body);
    // Needs the final body, as it derives Content-Length from its size.
    res_.prepare_payload();
    if (a.delay > core::Duration::zero()) {
      // A timer rather than a sleep, so other connections are served during the delay.
      timer_.expires_after(a.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->send();
      });
    } else {
      send();
    }
  }

  void send() {
    // The captured pointer keeps the session, and with it the response being written, alive until
    // the write ends.
    bhttp::async_write(socket_, res_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::function<CannedAnswer(const RecordedRequest&)> answer_;
  beast::flat_buffer buffer_;
  bhttp::request_parser<bhttp::string_body> parser_;
  bhttp::response<bhttp::string_body> res_;
};

}  // namespace

void CannedServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    std::make_shared<Session>(std::move(socket), [this](const RecordedRequest& r) { return answerFor(r); })->Start();
    // Queues the next accept, which also keeps io.run from returning for lack of work.
    accept();
  });
}

CannedServer::CannedServer() : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol());
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

CannedServer::~CannedServer() {
  // Drops waiting reads and delays, but a handler already running is waited for by the join.
  impl_->io.stop();
  impl_->thread.join();
}

std::string CannedServer::URL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

uint16_t CannedServer::Port() const { return impl_->port; }

void CannedServer::Queue(CannedAnswer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->queued.push_back(std::move(answer));
}

void CannedServer::SetHandler(std::function<CannedAnswer(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handler = std::move(handler);
}

void CannedServer::SetDefault(CannedAnswer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(answer);
}

std::vector<RecordedRequest> CannedServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

bool CannedServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Checks the total count, so requests that came before the call count too.
  return impl_->got.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

}  // namespace vantorel::testsupport
