#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testsupport/patience.h"

namespace vantorel::testsupport {

// FreePort is a port of 127.0.0.1 that was free a moment ago, for the
// program to start from: it moves on to one of the next ports when
// another program took it meanwhile, so a test never sends to this port
// but to the one the program reports (DashboardPort).
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// DashboardPort is the port the program's output says its dashboard
// listens on; 0 while it says none.
inline int DashboardPort(std::string_view output) {
  constexpr std::string_view kMark = "Live Web Dashboard running at: http://localhost:";
  const size_t at = output.find(kMark);
  if (at == std::string_view::npos) return 0;
  int port = 0;
  for (size_t i = at + kMark.size(); i < output.size() && output[i] >= '0' && output[i] <= '9'; ++i) {
    port = port * 10 + (output[i] - '0');
  }
  // Only a whole line: the number may still be being written.
  const size_t end = at + kMark.size() + std::to_string(port).size();
  return end < output.size() && output[end] == '\n' ? port : 0;
}

// PostAnswer is what the dashboard answered: 0 when nothing came.
struct PostAnswer {
  int status = 0;
  std::string body;
};

// PostLocal sends a form to the dashboard on 127.0.0.1:port and reads the
// whole answer, waiting the tests' patience at most.
inline PostAnswer PostLocal(int port, const std::string& path, const std::string& form = "") {
  PostAnswer out;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // An answer that never comes fails the test after the tests' patience
  // instead of hanging it.
  const auto patience = std::chrono::duration_cast<std::chrono::microseconds>(Patience());
  const timeval limit{static_cast<time_t>(patience.count() / 1000000),
                      static_cast<suseconds_t>(patience.count() % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return out;
  }
  const std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
  if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
    ::close(fd);
    return out;
  }
  std::string got;
  char buf[4096];
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(r));
  ::close(fd);
  if (got.size() > 12) out.status = std::atoi(got.substr(9, 3).c_str());
  const size_t body = got.find("\r\n\r\n");
  if (body != std::string::npos) out.body = got.substr(body + 4);
  return out;
}

// PostAppExit asks the dashboard on 127.0.0.1:port to close the program;
// true when it answered 200.
inline bool PostAppExit(int port) { return PostLocal(port, "/app/exit").status == 200; }

}  // namespace vantorel::testsupport
