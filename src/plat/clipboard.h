#ifndef VANTOREL_PLAT_CLIPBOARD_H_
#define VANTOREL_PLAT_CLIPBOARD_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time.h"

// The desktop's clipboard, where a text is put ready to paste into game
// chat.
namespace vantorel::plat {

// Clipboard takes a whole text in one try, or fails when something else
// holds it (or the try could not be made). Callers go through WriteText,
// which retries.
//
// Threads: any; each try is whole on its own.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual core::Status TryWrite(std::string_view text) = 0;
  // Name says which clipboard this is, for the console ("xclip").
  virtual std::string Name() const { return "the clipboard"; }
};

// How often and how far apart WriteText tries: at most about 200 ms in all.
inline constexpr int kClipboardTries = 21;
inline constexpr std::chrono::milliseconds kClipboardPause{10};

// Pause waits between two tries; absent: the calling thread sleeps.
using Pause = std::function<void(core::Duration)>;

// WriteText replaces the clipboard's content with the whole text. A text
// holding a NUL character is refused before the clipboard is touched (the
// C library's "Invalid argument"). A failed try is repeated after a pause,
// up to kClipboardTries in all; then "the clipboard is busy". It may wait,
// so a caller that must not be held up calls it on a task of its own.
core::Status WriteText(Clipboard& clipboard, std::string_view text, const Pause& pause = {});

// ClipboardEnv is what finding the desktop's clipboard looks at: the
// display variables and the folders searched for its programs.
struct ClipboardEnv {
  std::string WaylandDisplay;  // WAYLAND_DISPLAY
  std::string Display;         // DISPLAY
  std::string Path;            // PATH

  // FromProcess reads them from the process's environment.
  static ClipboardEnv FromProcess();
};

// DesktopClipboard is the clipboard of the desktop session: with a
// Wayland display and wl-copy on the PATH, wl-copy; else with an X display
// and xclip on the PATH, "xclip -selection clipboard". Each try starts the
// program with posix_spawnp and a fixed argument vector, never through a
// shell, with the text on its standard input alone; a start that fails or
// a run that doesn't end with status 0 is a failed try. With neither, the
// error names what to install (kNoClipboardError).
core::Result<std::shared_ptr<Clipboard>> DesktopClipboard(const ClipboardEnv& env);

// kNoClipboardError is the error of a copy with no clipboard to copy to.
inline constexpr std::string_view kNoClipboardError =
    "there's no clipboard on this system: install xclip (X11) or wl-clipboard (Wayland), or keep the desktop window "
    "on";

class Ui;

// SessionClipboard copies to the clipboard of the session at each copy:
// while the desktop shell runs, its window backend's own (GTK's, which
// the program keeps serving after the copy returns); else a copying
// program's (DesktopClipboard, found once). The first copy says on the
// console which one it used, or, with none, what to install; so does the
// first copy after that changes (the shell has started or ended).
//
// Threads: any; a copy may wait (WriteText), so a caller that must not
// be held up copies on a task of its own.
class SessionClipboard {
 public:
  struct Parts {
    // Shell gives the running shell's window backend; null: no shell.
    std::function<std::shared_ptr<Ui>()> Shell;
    // Programs is the copying program, or why there is none.
    core::Result<std::shared_ptr<Clipboard>> Programs = core::Fail(std::string(kNoClipboardError));
    // Say prints a line on the console.
    std::function<void(std::string_view line)> Say;
    Pause PauseFor;  // between tries; absent: the thread sleeps
  };
  explicit SessionClipboard(Parts parts) : p_(std::move(parts)) {}

  // Write replaces the clipboard's content with the whole text
  // (WriteText's rules); without any clipboard it fails with kNoClipboardError.
  core::Status Write(std::string_view text);

 private:
  struct Choice {
    std::shared_ptr<Clipboard> clip;  // null: none
    bool shell = false;               // the shell's: a failed copy is final
  };
  Choice current() const;

  const Parts p_;
  std::mutex mu_;
  std::string said_;  // the last line said; guarded by mu_
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_CLIPBOARD_H_
