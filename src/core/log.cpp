#include "core/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/core.h>

namespace vantorel::core {

namespace {

// The process's sink: read under the lock, called outside it, so that a
// sink may take its time (or tell again) without holding up the others.
struct ProcessSink {
  std::mutex mu;
  std::shared_ptr<const LogSink> sink;
};

ProcessSink& processSink() {
  static ProcessSink* p = new ProcessSink;  // never destroyed: threads may tell while the process exits
  return *p;
}

}  // namespace

void Console(LogLevel level, std::string_view message) {
  std::FILE* out = level == LogLevel::Error ? stderr : stdout;
  fmt::print(out, "{}\n", message);
  std::fflush(out);
}

void Log::Tell(LogLevel level, std::string_view message) const {
  if (sink_) return sink_(level, message);
  std::shared_ptr<const LogSink> sink;
  {
    ProcessSink& p = processSink();
    std::lock_guard lock(p.mu);
    sink = p.sink;
  }
  if (sink) return (*sink)(level, message);
  Console(level, message);
}

LogSink SetProcessLog(LogSink sink) {
  std::shared_ptr<const LogSink> next;
  if (sink) next = std::make_shared<const LogSink>(std::move(sink));
  ProcessSink& p = processSink();
  std::lock_guard lock(p.mu);
  std::shared_ptr<const LogSink> previous = std::exchange(p.sink, std::move(next));
  return previous ? *previous : LogSink();
}

}  // namespace vantorel::core
