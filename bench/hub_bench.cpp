// Memory of the WebSocket hub under broadcasts: 200 pages that read every
// message, then 200 that never read, each over a real socket to the
// dashboard's HTTP layer, while 600 messages of about 13 KB (the size of a
// Live page update) go out. It prints the process's resident memory above
// the start at the peak of each run and after its pages went.
//
//   build/bench/hub_bench [clients] [messages]
//
// The goal: pages that never read cost under 20 MB more than pages that
// read, since every client shares the hub's one copy of a message and a
// page past its byte limit is dropped. Measure a Release build without
// sanitizers.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "memory.h"
#include "web/http.h"
#include "web/hub.h"
#include "web/testing/client.h"

namespace vantorel {
namespace {

using namespace std::chrono_literals;

struct Figures {
  double peak = 0;
  double after = 0;
};

// run connects the pages, broadcasts the messages in bursts the hub's
// queue holds, and measures; reading pages read on a task each.
Figures run(web::Hub& hub, int port, int clients, int messages, bool reading) {
  const double base = bench::ResidentMB();
  std::vector<std::unique_ptr<web::testing::WS>> pages;
  for (int i = 0; i < clients; ++i) {
    pages.push_back(std::make_unique<web::testing::WS>(port));
    pages.back()->Open();
  }
  std::atomic<bool> done{false};
  std::vector<std::jthread> readers;
  if (reading) {
    for (auto& p : pages) {
      readers.emplace_back([&done, page = p.get()] {
        while (!done) page->Next();
      });
    }
  }
  // A Live page update: a JSON object of about 13 KB.
  std::string data(13'000, 'x');
  Figures f;
  for (int sent = 0; sent < messages;) {
    const int burst = std::min(100, messages - sent);
    for (int i = 0; i < burst; ++i, ++sent) hub.Broadcast("live", data);
    std::this_thread::sleep_for(100ms);
    f.peak = std::max(f.peak, bench::ResidentMB() - base);
  }
  std::this_thread::sleep_for(1s);
  f.peak = std::max(f.peak, bench::ResidentMB() - base);
  done = true;
  readers.clear();  // each stops within its read's 5 s
  pages.clear();    // the pages close their sockets
  // The server notices the closed sockets and the hub drops the clients.
  while (hub.ClientCount() > 0) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);
  malloc_trim(0);
  f.after = bench::ResidentMB() - base;
  return f;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  using namespace vantorel;
  const int clients = argc > 1 ? std::stoi(argv[1]) : 200;
  const int messages = argc > 2 ? std::stoi(argv[2]) : 600;
  auto hub = std::make_shared<web::Hub>();
  hub->Start();
  web::HTTPServer http;
  auto port = http.Listen("127.0.0.1", 0);
  if (!port) {
    fmt::print(stderr, "{}\n", port.error().message());
    return 1;
  }
  std::jthread serving([&] { (void)http.Serve([](const web::Request&, web::Response& w) { w.upgrade = true; }, hub); });

  const Figures readers = run(*hub, *port, clients, messages, true);
  fmt::print("{} clients that read:       +{:.1f} MB at the peak, +{:.1f} MB after they left\n", clients, readers.peak,
             readers.after);
  const Figures frozen = run(*hub, *port, clients, messages, false);
  fmt::print("{} clients that never read: +{:.1f} MB at the peak, +{:.1f} MB after they left\n", clients, frozen.peak,
             frozen.after);
  fmt::print("difference at the peak: {:.1f} MB (goal: under 20 MB)\n", frozen.peak - readers.peak);
  http.Close();
  return 0;
}
