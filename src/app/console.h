#ifndef VANTOREL_APP_CONSOLE_H_
#define VANTOREL_APP_CONSOLE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error.h"

// The console: what the program prints on its standard and error outputs
// is also kept in "vantorel.log" in the program's folder, so that a player
// can send it when something went wrong. Fatal errors and the process's end
// go through here so that nothing printed is lost.
namespace vantorel::app {

// The console log's file names, and the size over which the log is moved
// aside at start.
inline constexpr std::string_view kConsoleLog = "vantorel.log";
inline constexpr std::string_view kConsoleOldLog = "vantorel.old.log";
inline constexpr int64_t kConsoleLogLimit = 5 << 20;

// InitConsole moves folder/vantorel.log to folder/vantorel.old.log
// (replacing it) when it is larger than 5 MiB, opens vantorel.log for
// appending (mode 0644), and from then on sends every line written to the
// standard and error outputs (stdio, {fmt} and iostreams) to the console
// and to the file; with no console (the outputs closed) to the file only.
// An empty folder is the working folder. When the file cannot be opened
// the outputs stay as they were and the error is returned. Call it once,
// on the main thread, before other threads print.
core::Status InitConsole(std::string_view folder = "");

// FlushConsole writes out whatever the outputs still buffer.
void FlushConsole();

// Exit flushes the console and ends the process at once with the code
// (nothing else runs: the save-and-exit routine must have run before),
// after the steps given to AtExit.
[[noreturn]] void Exit(int code);

// AtExit adds a step that Exit runs before the process ends, for what
// this run would otherwise leave behind in shared folders (its socket,
// its tray icon's picture). The steps run once, in the order added, on
// the thread that exits; they must not wait for other threads.
void AtExit(std::function<void()> step);

// PrintFatal writes "Error: " and the message on the error output and
// gives 1, the exit code of a fatal error, for main to end the process
// with. There is no message box on this platform.
int PrintFatal(std::string_view message);
template <typename... Args>
  requires(sizeof...(Args) > 0)
int PrintFatal(fmt::format_string<Args...> f, Args&&... args) {
  return PrintFatal(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
}

// Warning writes "Warning: " and the message on the error output: a
// problem that does not stop the program.
void Warning(std::string_view message);
template <typename... Args>
  requires(sizeof...(Args) > 0)
void Warning(fmt::format_string<Args...> f, Args&&... args) {
  Warning(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
}

}  // namespace vantorel::app

#endif  // VANTOREL_APP_CONSOLE_H_
