#ifndef VANTOREL_CORE_LOG_H_
#define VANTOREL_CORE_LOG_H_

#include <functional>
#include <string_view>
#include <utility>

// Where the libraries' messages go: the console in the program, a recorder
// in tests, later the dashboard's notices. A library never writes to the
// console itself; it tells a Log, which the object that tells is given
// when it is made, or the process's sink where no one hands it one.
namespace vantorel::core {

// LogLevel is a message's kind. The console writes Info on standard output
// and Error on standard error.
enum class LogLevel { Info, Error };

// LogSink takes one message: a line of text without its line end. It may be
// called from several threads at once.
using LogSink = std::function<void(LogLevel level, std::string_view message)>;

// Console writes the message and a line end to the level's stream in one
// write, then flushes it, so that a program reading the output sees each
// message as it is told.
void Console(LogLevel level, std::string_view message);

// Log is a handle on a sink, cheap to copy. A default Log tells the
// process's sink (SetProcessLog), which is the console unless replaced.
class Log {
 public:
  Log() = default;
  explicit Log(LogSink sink) : sink_(std::move(sink)) {}

  void Tell(LogLevel level, std::string_view message) const;
  void Info(std::string_view message) const { Tell(LogLevel::Info, message); }
  void Error(std::string_view message) const { Tell(LogLevel::Error, message); }

 private:
  LogSink sink_;  // empty: the process's sink
};

// SetProcessLog makes sink the process's sink (an empty one restores the
// console) and gives the sink it replaced. Messages told while it runs go
// to either.
LogSink SetProcessLog(LogSink sink);

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_LOG_H_
