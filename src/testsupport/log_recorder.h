#ifndef VANTOREL_TESTSUPPORT_LOG_RECORDER_H_
#define VANTOREL_TESTSUPPORT_LOG_RECORDER_H_

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/log.h"

namespace vantorel::testsupport {

// LogRecorder keeps the messages told to its Log, from any thread, for a
// test to read. The Log it hands out stays valid after the recorder goes.
class LogRecorder {
 public:
  struct Message {
    core::LogLevel Level;
    std::string Text;
    bool operator==(const Message&) const = default;
    friend void PrintTo(const Message& m, std::ostream* os) {
      *os << (m.Level == core::LogLevel::Error ? "error " : "info ") << '"' << m.Text << '"';
    }
  };

  LogRecorder() = default;
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  // Log tells this recorder.
  core::Log Log() const {
    return core::Log([got = got_](core::LogLevel level, std::string_view text) {
      std::lock_guard lock(got->mu);
      got->messages.push_back({level, std::string(text)});
    });
  }
  // Messages is what was told so far, in order.
  std::vector<Message> Messages() const {
    std::lock_guard lock(got_->mu);
    return got_->messages;
  }

 private:
  struct Got {
    std::mutex mu;
    std::vector<Message> messages;
  };
  std::shared_ptr<Got> got_ = std::make_shared<Got>();
};

// ProcessLogRecorder records the process's sink while it lives: the
// messages of the libraries that tell no Log of their own.
class ProcessLogRecorder : public LogRecorder {
 public:
  ProcessLogRecorder()
      : previous_(core::SetProcessLog([log = Log()](core::LogLevel level, std::string_view text) {
          log.Tell(level, text);
        })) {}
  ~ProcessLogRecorder() { core::SetProcessLog(std::move(previous_)); }

 private:
  core::LogSink previous_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_LOG_RECORDER_H_
