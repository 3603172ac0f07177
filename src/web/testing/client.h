#ifndef VANTOREL_WEB_TESTING_CLIENT_H_
#define VANTOREL_WEB_TESTING_CLIENT_H_

// A bare HTTP and WebSocket client over a plain socket for the web tests:
// it sends exactly what a test writes, so a test can speak as a browser,
// a tool or a misbehaving peer would; and the same request answered in
// process, without the network.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "web/hub.h"
#include "web/server.h"

namespace vantorel::web::testing {

// The headers of a form posted from the dashboard's own page: its type and
// the origin the server accepts changes from.
inline const std::pair<std::string, std::string> kForm = {"Content-Type", "application/x-www-form-urlencoded"};
inline const std::pair<std::string, std::string> kOrigin = {"Origin", "http://127.0.0.1:7182"};

// Gunzip gives the bytes a gzip body stands for; empty when it is broken.
inline std::string Gunzip(std::string_view body) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "";
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

// Call answers one request in process, as the server does, guard
// included: from this PC, with the Host of the default port.
inline Response Call(const Server& s, std::string method, std::string target,
                     std::initializer_list<std::pair<std::string, std::string>> headers = {},
                     std::string body = {}) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.peer = "127.0.0.1";
  r.headers.Set("Host", "127.0.0.1:7182");
  for (const auto& [k, v] : headers) r.headers.Set(k, v);
  r.body = std::move(body);
  Response w;
  s.Handle(r, w);
  return w;
}

// Conn is one TCP connection to 127.0.0.1.
class Conn {
 public:
  explicit Conn(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Conn() {
    if (fd_ >= 0) close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      const ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Read reads exactly n bytes, waiting at most 5 s in all; nothing when
  // the peer closed or time ran out.
  std::optional<std::string> Read(size_t n) {
    std::string out;
    while (buf_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }
  // ReadUntil reads up to and including the marker.
  std::optional<std::string> ReadUntil(const std::string& marker) {
    size_t at;
    while ((at = buf_.find(marker)) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buf_.substr(0, at + marker.size());
    buf_.erase(0, at + marker.size());
    return out;
  }
  // Closed tells whether the peer closed the connection (within 5 s).
  bool Closed() {
    while (fill()) {
    }
    return eof_;
  }

 private:
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char tmp[65536];
    const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

struct Answer {
  int status = 0;
  std::string head;  // the status line and header fields
  std::string body;
};

// Get sends one request (method, target, extra header lines each ending in
// "\r\n") and reads the answer, which must carry a Content-Length.
inline Answer Get(int port, const std::string& target, const std::string& extra = "",
                  const std::string& method = "GET") {
  Conn c(port);
  Answer a;
  if (!c.ok()) return a;
  c.Send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
         "Connection: close\r\n\r\n");
  auto head = c.ReadUntil("\r\n\r\n");
  if (!head) return a;
  a.head = *head;
  a.status = std::stoi(a.head.substr(9, 3));
  size_t len = 0;
  for (const char* name : {"Content-Length: ", "content-length: "}) {
    if (size_t at = a.head.find(name); at != std::string::npos) len = std::stoul(a.head.substr(at + 16));
  }
  if (method != "HEAD" && len > 0) a.body = c.Read(len).value_or("");
  return a;
}

// WS is a WebSocket client: Open sends the upgrade (with extra header
// lines), then frames go both ways.
class WS {
 public:
  explicit WS(int port) : c_(port), port_(port) {}

  // Open gives the answer's status line.
  std::string Open(const std::string& extra = "") {
    c_.Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n" +
            extra + "\r\n");
    auto head = c_.ReadUntil("\r\n\r\n");
    if (!head) return "";
    return head->substr(0, head->find("\r\n"));
  }

  // SendText sends one masked text frame.
  void SendText(const std::string& payload) { send(0x1, payload); }
  // SendPong answers a ping with its payload.
  void SendPong(const std::string& payload) { send(0xA, payload); }

  struct Frame {
    int opcode = -1;  // -1: none (closed or timed out)
    std::string payload;
  };
  // Next reads the next frame.
  Frame Next() {
    Frame fr;
    auto h = c_.Read(2);
    if (!h) return fr;
    fr.opcode = (*h)[0] & 0x0f;
    uint64_t len = (*h)[1] & 0x7f;
    if (len == 126) {
      auto e = c_.Read(2);
      if (!e) return Frame{};
      len = (static_cast<uint8_t>((*e)[0]) << 8) | static_cast<uint8_t>((*e)[1]);
    } else if (len == 127) {
      auto e = c_.Read(8);
      if (!e) return Frame{};
      len = 0;
      for (char b : *e) len = (len << 8) | static_cast<uint8_t>(b);
    }
    auto p = c_.Read(len);
    if (!p) return Frame{};
    fr.payload = *p;
    return fr;
  }
  // NextText skips control frames and gives the next text frame.
  Frame NextText() {
    for (;;) {
      Frame f = Next();
      if (f.opcode == -1 || f.opcode == 1 || f.opcode == 8) return f;
    }
  }
  bool Closed() { return c_.Closed(); }

 private:
  void send(int opcode, const std::string& payload) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
      f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
      f.push_back(static_cast<char>(0x80 | 126));
      f.push_back(static_cast<char>(payload.size() >> 8));
      f.push_back(static_cast<char>(payload.size() & 0xff));
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    c_.Send(f);
  }

  Conn c_;
  int port_;
};

// Tab is a page the hub offers messages to; the test reads them. It wakes
// the test on every offer.
struct Tab {
  // What the hub's thread writes lives as long as its last wake, which may
  // still run while the tab is destroyed.
  struct Inbox {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> got;
  };
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::shared_ptr<Client> c;
  std::mutex& mu = inbox->mu;
  std::condition_variable& cv = inbox->cv;
  std::vector<std::string>& got = inbox->got;

  // local: the page runs on this PC.
  explicit Tab(bool local = true) : c(std::make_shared<Client>(local)) {
    c->SetWake([in = inbox, c = std::weak_ptr<Client>(c)] {
      const std::shared_ptr<Client> client = c.lock();
      if (!client) return;
      bool closed = false;
      auto msgs = client->Take(closed);
      std::lock_guard lock(in->mu);
      for (const Message& m : msgs) in->got.push_back(*m);
      in->cv.notify_all();
    });
  }
  // The hub may outlive the tab: it must not call into a tab that is gone.
  ~Tab() {
    c->SetWake({});
    c->Close();
  }
  // Await waits (at most 5 s) until n messages have arrived and gives the
  // last one.
  std::string Await(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= n; });
    return got.size() >= n ? got[n - 1] : std::string("(nothing)");
  }
  // Drain gives every message that arrived since the last drain: a marker
  // of its own broadcast through the hub last shows that it handled all
  // before it. The markers of other tabs' drains are left out too.
  std::vector<std::string> Drain(Hub& hub) {
    static std::atomic<int64_t> markers = 0;
    const int64_t n = ++markers;
    hub.Broadcast("sync", n);
    const std::string marker = fmt::format(R"({{"action":"sync","data":{}}})", n);
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return std::find(got.begin(), got.end(), marker) != got.end(); });
    std::vector<std::string> out = std::exchange(got, {});
    std::erase_if(out, [](const std::string& m) { return m.starts_with(R"({"action":"sync",)"); });
    return out;
  }
  // Actions waits (at most 5 s) until n messages other than the skipped
  // actions have arrived, and gives the action of every such message so
  // far.
  std::vector<std::string> Actions(size_t n, std::initializer_list<std::string_view> skip = {}) {
    std::unique_lock lock(mu);
    std::vector<std::string> out;
    cv.wait_for(lock, std::chrono::seconds(5), [&] {
      out.clear();
      for (const std::string& m : got) {
        const size_t at = m.find(R"("action":")") + 10;
        std::string action = m.substr(at, m.find('"', at) - at);
        if (std::find(skip.begin(), skip.end(), action) == skip.end()) out.push_back(std::move(action));
      }
      return out.size() >= n;
    });
    return out;
  }
};

}  // namespace vantorel::web::testing

#endif  // VANTOREL_WEB_TESTING_CLIENT_H_
