#ifndef VANTOREL_APP_AUTO_COPY_H_
#define VANTOREL_APP_AUTO_COPY_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/config.h"
#include "engine/tracker.h"
#include "core/error.h"

// Copying each finished fight's chat parse to the clipboard, ready to
// paste into game chat.
namespace vantorel::app {

// AutoCopyDeps are what the copy step uses.
struct AutoCopyDeps {
  // The auto-copy setting in force, read as each fight ends. Required.
  std::function<config::AutoCopyConfig()> Setting;
  // Write puts a text on the clipboard (plat::WriteText over the one
  // found at start, or the error that none was). Required.
  std::function<core::Status(std::string_view text)> Write;
  // Notice tells the dashboard's pages of a copy; absent without the
  // dashboard.
  std::function<void(const std::string& text)> Notice;
  // Print and PrintError print a line; absent: the standard output and
  // error.
  std::function<void(const std::string& line)> Print, PrintError;
  // Run runs the copy on a task of its own (the program's Tasks), so
  // that a busy clipboard never holds up the fight's end. Required.
  std::function<void(std::function<void()>)> Run;
};

// kCopyNotice is what the pages are told when a parse was copied.
inline constexpr std::string_view kCopyNotice = "Parse copied — paste it in EQ2 chat with Ctrl+V";

// AutoCopyStep is the fight-end step: when the setting is on and the fight
// is long enough (and named, when only named fights are wanted), its chat
// parse goes to the clipboard. Then "[Copy] Parse copied: <parse>" is
// printed and the notice sent, or "[Copy] <error>" printed on the error
// output.
std::function<void(const engine::FightPtr&)> AutoCopyStep(AutoCopyDeps deps);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_AUTO_COPY_H_
