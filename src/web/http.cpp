#include "web/http.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json_record.h"
#include "core/log.h"
#include "http/http.h"
#include "web/guard.h"

namespace vantorel::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// The handler threads a server runs: the number asked for, else one per
// processor with at least 4, so a few blocking handlers leave room.
size_t poolSize(int asked) {
  if (asked > 0) return static_cast<size_t>(asked);
  return std::max<size_t>(4, std::thread::hardware_concurrency());
}

// A WebSocket write (a frame, a ping, the close) has 10 s.
constexpr auto kWriteWait = 10s;

// A refused request's connection is read and the bytes dropped for at
// most this long after the answer, so that the peer gets the answer
// rather than a reset for the body it is still sending.
constexpr auto kLinger = 1s;

// Places counts the open connections: all of them, and those of other
// devices.
struct Places {
  std::atomic<int> all{0};
  std::atomic<int> others{0};
};

// Slot is one place among the server's open connections; it is given
// back once, when the connection closes.
class Slot {
 public:
  Slot() = default;
  Slot(std::shared_ptr<Places> places, bool other) : places_(std::move(places)), other_(other) {
    ++places_->all;
    if (other_) ++places_->others;
  }
  Slot(Slot&& o) noexcept : places_(std::move(o.places_)), other_(o.other_) {}
  Slot& operator=(Slot&& o) noexcept {
    if (this != &o) {
      Release();
      places_ = std::move(o.places_);
      other_ = o.other_;
    }
    return *this;
  }
  ~Slot() { Release(); }
  void Release() {
    if (places_) {
      --places_->all;
      if (other_) --places_->others;
    }
    places_.reset();
  }

 private:
  std::shared_ptr<Places> places_;
  bool other_ = false;
};

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// WSSession is one hub client's socket. Everything on it runs on its
// strand: the reading loop, the writer (woken by the hub's offers), the
// pinger and the read deadline.
class WSSession : public std::enable_shared_from_this<WSSession> {
 public:
  WSSession(tcp::socket&& socket, std::shared_ptr<Hub> hub, const HTTPOptions& options, Slot slot, bool local)
      : ws_(std::move(socket)), hub_(std::move(hub)), client_(std::make_shared<Client>(local)), slot_(std::move(slot)),
        pingEvery_(options.wsPingEvery), readIdle_(options.wsReadIdle), writeTimer_(ws_.get_executor()),
        pingTimer_(ws_.get_executor()), readTimer_(ws_.get_executor()) {}

  void Accept(http::request<http::string_body> req) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = kWriteWait;
    // The stream's own idle timer restarts only when a new read begins,
    // not on a pong inside a read that waits, so a page that only answers
    // pings would be cut off; the read deadline below replaces it.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;  // the pinger below sends the pings
    ws_.set_option(t);
    ws_.read_message_max(kClientMessageLimit);
    ws_.auto_fragment(false);  // one message, one frame
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

 private:
  void onAccept(beast::error_code ec) {
    if (ec) {
      core::Log().Error(fmt::format("WebSocket upgrade failed: {}", ec.message()));
      return;
    }
    // The hub keeps the client; the client keeps only a weak reference to
    // this socket, so nothing of the I/O layer outlives it.
    std::weak_ptr<WSSession> weak = weak_from_this();
    client_->SetWake([weak] {
      if (auto self = weak.lock()) net::post(self->ws_.get_executor(), [self] { self->write(); });
    });
    hub_->Register(client_);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) armReadDeadline();
    });
    armReadDeadline();
    read();
    schedulePing();
  }

  // armReadDeadline gives the page readIdle_ from now to send something
  // back; only its pongs move the deadline on.
  void armReadDeadline() {
    readTimer_.expires_after(readIdle_);
    readTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->stop();
    });
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::closed) {
        const auto code = ws_.reason().code;
        if (code != websocket::close_code::going_away && code != 1006) {
          core::Log().Error(fmt::format("WebSocket client read error: websocket: close {}", static_cast<int>(code)));
        }
      }
      stop();
      return;
    }
    const std::string text = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (auto doc = core::ParseJSON(text); doc && doc->Root().IsObject()) {
      const core::JSONNode action = doc->Root().Find("action");
      if (action.Kind() == core::JSONKind::kText) {
        const std::string a = action.Value().get<std::string>();
        if (a == "hello" || a == "speak-here") hub_->Control(client_, a);
      }
    }
    read();
  }

  void write() {
    if (writing_ || stopped_) return;
    // A due ping goes before the messages: a steady stream must not hold
    // it back until the page's read deadline passes.
    if (pingDue_) return ping();
    bool closed = false;
    out_ = client_->Take(closed);
    if (out_.empty()) {
      if (closed) {
        beginWrite();
        ws_.async_close(websocket::close_reason{}, [self = shared_from_this()](beast::error_code) { self->stop(); });
      }
      return;
    }
    // Every message waiting goes in one frame, one a line, written from
    // the hub's buffers that every client shares.
    static constexpr char kLineFeed = '\n';
    buffers_.clear();
    for (size_t i = 0; i < out_.size(); ++i) {
      if (i > 0) buffers_.emplace_back(&kLineFeed, 1);
      buffers_.emplace_back(out_[i]->data(), out_[i]->size());
    }
    beginWrite();
    ws_.text(true);
    ws_.async_write(buffers_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->out_.clear();
      self->buffers_.clear();
      self->endWrite(ec);
    });
  }

  void schedulePing() {
    pingTimer_.expires_after(pingEvery_);
    pingTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->stopped_) return;
      self->pingDue_ = true;
      if (!self->writing_) self->ping();
      self->schedulePing();
    });
  }

  void ping() {
    pingDue_ = false;
    beginWrite();
    ws_.async_ping({}, [self = shared_from_this()](beast::error_code ec) { self->endWrite(ec); });
  }

  // One write (a frame, a ping or the close) at a time, each with its
  // deadline; when it is done the next one starts.
  void beginWrite() {
    writing_ = true;
    armWriteTimer();
  }
  void endWrite(beast::error_code ec) {
    writing_ = false;
    writeTimer_.cancel();
    if (ec) return stop();
    write();
  }

  void armWriteTimer() {
    writeTimer_.expires_after(kWriteWait);
    writeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->stop();  // the write took too long
    });
  }

  // stop ends the connection once: the hub forgets the client, the socket
  // closes, and every pending operation ends.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    hub_->Unregister(client_);
    client_->SetWake(nullptr);
    pingTimer_.cancel();
    writeTimer_.cancel();
    readTimer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    slot_.Release();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Hub> hub_;
  std::shared_ptr<Client> client_;
  Slot slot_;
  beast::flat_buffer in_;
  std::vector<Message> out_;                 // the messages being written
  std::vector<net::const_buffer> buffers_;  // their bytes and the line feeds between them
  std::chrono::milliseconds pingEvery_;
  std::chrono::milliseconds readIdle_;
  net::steady_timer writeTimer_;
  net::steady_timer pingTimer_;
  net::steady_timer readTimer_;
  bool writing_ = false;
  bool pingDue_ = false;
  bool stopped_ = false;
};

// HTTPSession reads requests on one connection, hands each to the worker
// pool and writes the answer back, until the peer or an error ends it.
class HTTPSession : public std::enable_shared_from_this<HTTPSession> {
 public:
  HTTPSession(tcp::socket&& socket, const Handler& handler, const Admit& admit, std::shared_ptr<Hub> hub,
              net::thread_pool& workers, const HTTPOptions& options, Slot slot)
      : stream_(std::move(socket)), handler_(handler), admit_(admit), hub_(std::move(hub)), workers_(workers),
        options_(options), slot_(std::move(slot)) {}

  void Run() {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string();
    readHeader();
  }

 private:
  void readHeader() {
    parser_.emplace();
    // The body's limit depends on the route, known once the header is in;
    // onHeader checks it.
    parser_->body_limit(boost::none);
    // The request's time runs from here: the header has the shorter of
    // its own limit and the whole request's, the body what is left.
    deadline_ = std::chrono::steady_clock::now() + options_.requestTimeout;
    stream_.expires_after(std::min(options_.headerTimeout, options_.requestTimeout));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return refuseBroken(ec);
    if (parser_->is_done()) {
      stream_.expires_never();
      return onRequest();
    }
    // A request the guard refuses is answered before its body is read.
    const auto head = requestOf(parser_->get());
    if (admit_) {
      Response w;
      if (!admit_(*head, w)) return answerAndLinger(w, parser_->get().version());
    }
    uint64_t limit = options_.bodyLimitFor ? options_.bodyLimitFor(*head) : 0;
    if (limit == 0) limit = options_.bodyLimit;
    if (const auto length = parser_->content_length(); length && *length > limit) return close();
    parser_->body_limit(limit);  // a chunked body is counted as it comes
    stream_.expires_at(deadline_);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code e, size_t) {
      if (e) return self->close();
      self->stream_.expires_never();
      self->onRequest();
    });
  }

  // refuseBroken answers a header the parser refused for its size or its
  // Content-Length, then closes; any other failure closes unanswered.
  void refuseBroken(beast::error_code ec) {
    Response w;
    if (ec == http::error::header_limit) {
      // The request line alone fills the limit when no line end came.
      const std::string_view in(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      if (in.find("\r\n") == std::string_view::npos) {
        Error(w, 414, "URI Too Long");
      } else {
        Error(w, 431, "Request Header Fields Too Large");
      }
    } else if (ec == http::error::bad_content_length || ec == http::error::multiple_content_length) {
      Error(w, 400, "Bad Request: bad Content-Length");
    } else {
      return close();
    }
    answerAndLinger(w, 11);
  }

  std::shared_ptr<Request> requestOf(const http::request<http::string_body>& in) const {
    auto r = std::make_shared<Request>();
    r->method = std::string(in.method_string());
    r->target = std::string(in.target());
    for (const auto& f : in) r->headers.Add(f.name_string(), f.value());
    r->peer = peer_;
    return r;
  }

  void onRequest() {
    req_ = parser_->release();
    auto r = requestOf(req_);
    r->body = req_.body();
    auto w = std::make_shared<Response>();
    // The handler may block: it runs on a worker, and the answer is
    // written back on this connection's strand.
    net::post(workers_, [self = shared_from_this(), r, w] {
      try {
        self->handler_(*r, *w);
      } catch (const std::exception& e) {
        core::Log().Error(fmt::format("[Web] {} {}: {}", r->method, r->target, e.what()));
        *w = Response{};
        Error(*w, 500, "internal error");
      }
      net::post(self->stream_.get_executor(), [self, w] { self->answer(*w); });
    });
  }

  void answer(Response& w) {
    if (w.upgrade && websocket::is_upgrade(req_)) {
      std::make_shared<WSSession>(stream_.release_socket(), hub_, options_, std::move(slot_), isLoopbackAddress(peer_))
          ->Accept(std::move(req_));
      return;
    }
    write(w, req_.version(), req_.keep_alive(), req_.method() == http::verb::head, false);
  }

  // answerAndLinger answers a request whose body stays unread and ends
  // the connection.
  void answerAndLinger(Response& w, unsigned version) {
    stream_.expires_after(kLinger);
    write(w, version, false, false, true);
  }

  void write(Response& w, unsigned version, bool keepAlive, bool head, bool linger) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(version);
    res->result(static_cast<unsigned>(w.status));
    for (const auto& [k, v] : w.headers.All()) res->insert(k, v);
    if (!res->count(http::field::content_type) && !w.body.empty()) {
      res->set(http::field::content_type, "text/plain; charset=utf-8");
    }
    res->keep_alive(keepAlive);
    res->content_length(w.body.size());
    if (!head) res->body() = std::move(w.body);
    auto sr = std::make_shared<http::response_serializer<http::string_body>>(*res);
    if (head) sr->split(true);
    auto done = [self = shared_from_this(), res, sr, linger](beast::error_code ec, size_t) {
      if (linger && !ec) return self->linger();
      if (ec || !res->keep_alive()) return self->close();
      self->readHeader();
    };
    if (head) {
      http::async_write_header(stream_, *sr, std::move(done));
    } else {
      http::async_write(stream_, *sr, std::move(done));
    }
  }

  // linger stops sending and drops what the peer still sends, into one
  // small buffer, until it closes or kLinger has passed.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain_.resize(4096);
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->linger();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
    slot_.Release();
  }

  beast::tcp_stream stream_;
  const Handler& handler_;
  const Admit& admit_;
  std::shared_ptr<Hub> hub_;
  net::thread_pool& workers_;
  const HTTPOptions& options_;
  Slot slot_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::string drain_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> req_;
};

// refuseBusy answers a connection past the cap without waiting on the
// peer, and closes it.
void refuseBusy(tcp::socket& socket) {
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: 20\r\n\r\ntoo many connections";
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(kBusy), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

struct HTTPServer::Impl {
  explicit Impl(HTTPOptions o) : options(o), workers(poolSize(o.workers)) {}

  void accept() {
    acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
        // Out of files or memory: trying again at once would spin; wait,
        // longer each time, while connections close.
        backoff = std::min<std::chrono::milliseconds>(backoff == 0ms ? 5ms : backoff * 2, 1s);
        retry.expires_after(backoff);
        retry.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      backoff = 0ms;
      // Other devices have places of their own, fewer than all, so that
      // however many they hold open this PC still gets in.
      beast::error_code peerErr;
      const auto peer = socket.remote_endpoint(peerErr);
      const std::string address = peerErr ? std::string() : peer.address().to_string();
      const bool other = options.isOwnPC ? !options.isOwnPC(address) : !isLoopbackAddress(address);
      if (places->all >= options.maxConnections || (other && places->others >= options.maxOtherConnections)) {
        refuseBusy(socket);
      } else {
        std::make_shared<HTTPSession>(std::move(socket), handler, admit, hub, workers, options, Slot(places, other))
            ->Run();
      }
      accept();
    });
  }

  HTTPOptions options;
  std::shared_ptr<Places> places = std::make_shared<Places>();
  net::io_context ioc;
  net::steady_timer retry{ioc};
  std::chrono::milliseconds backoff{0};
  std::optional<tcp::acceptor> acceptor;
  net::thread_pool workers;
  Handler handler;
  Admit admit;
  std::shared_ptr<Hub> hub;
  std::atomic<bool> closed{false};
  std::atomic<bool> serving{false};
};

HTTPServer::HTTPServer(HTTPOptions options) : impl_(std::make_unique<Impl>(options)) {}

HTTPServer::~HTTPServer() {
  Close();
  impl_->workers.join();
}

core::Result<int> HTTPServer::Listen(std::string_view address, int port) {
  const std::string shown =
      address.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
  beast::error_code ec;
  net::ip::address ip = net::ip::make_address(std::string(address), ec);
  if (ec) {
    tcp::resolver resolver(impl_->ioc);
    auto found = resolver.resolve(std::string(address), std::to_string(port), ec);
    if (ec || found.empty()) return core::Fail(fmt::format("listen tcp {}: lookup {}: no such host", shown, address));
    ip = found.begin()->endpoint().address();
  }
  tcp::acceptor acc(impl_->ioc);
  const tcp::endpoint ep(ip, static_cast<unsigned short>(port));
  const char* step = "socket";
  if (!acc.open(ep.protocol(), ec)) {
    step = "bind";
    acc.set_option(net::socket_base::reuse_address(true), ec);
    if (!acc.bind(ep, ec)) {
      step = "listen";
      acc.listen(net::socket_base::max_listen_connections, ec);
    }
  }
  if (ec) return core::Fail(fmt::format("listen tcp {}: {}: {}", shown, step, lowerFirst(ec.message())));
  const int bound = acc.local_endpoint().port();
  impl_->acceptor.emplace(std::move(acc));
  return bound;
}

bool HTTPServer::Listening() const { return impl_->acceptor.has_value(); }

core::Status HTTPServer::Serve(Handler handler, std::shared_ptr<Hub> hub, Admit admit) {
  if (!impl_->acceptor) return core::Fail("http: no listener");
  impl_->handler = std::move(handler);
  impl_->admit = std::move(admit);
  impl_->hub = std::move(hub);
  impl_->serving = true;
  if (impl_->closed) return core::Fail(std::string(kServerClosed));
  impl_->accept();
  auto work = net::make_work_guard(impl_->ioc);
  while (!impl_->closed) {
    impl_->ioc.run();
    if (!impl_->closed) impl_->ioc.restart();
  }
  return core::Fail(std::string(kServerClosed));
}

void HTTPServer::Close() {
  if (impl_->closed.exchange(true)) return;
  if (!impl_->serving) {
    // Nothing runs on the listener yet: close it at once.
    beast::error_code ignored;
    if (impl_->acceptor) impl_->acceptor->close(ignored);
    return;
  }
  net::post(impl_->ioc, [this] {
    beast::error_code ignored;
    if (impl_->acceptor) impl_->acceptor->close(ignored);
  });
  impl_->ioc.stop();
}

bool ProbeInstance(int port) {
  vantorel::http::Request req;
  req.url = fmt::format("http://127.0.0.1:{}/api/status", port);
  req.timeout = 1s;
  // Straight to the loopback: no name to look up and no proxy.
  req.pins = {{.host = "127.0.0.1", .port = port, .address = "127.0.0.1"}};
  const vantorel::http::Response res = vantorel::http::Send(req);
  if (!res.Ok() || res.code != 200) return false;
  auto doc = core::ParseJSON(res.body);
  if (!doc || !doc->Root().IsObject()) return false;
  const core::JSONNode app = doc->Root().Find("app");
  const core::JSONNode mode = doc->Root().Find("mode");
  if (app.Kind() != core::JSONKind::kText || mode.Kind() != core::JSONKind::kText) return false;
  const std::string m = mode.Value().get<std::string>();
  return app.Value().get<std::string>() == "Vantorel" && (m == "Live" || m == "Waiting for log");
}

}  // namespace vantorel::web
