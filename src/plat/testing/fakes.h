#ifndef VANTOREL_PLAT_TESTING_FAKES_H_
#define VANTOREL_PLAT_TESTING_FAKES_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/time.h"
#include "plat/audio.h"
#include "plat/clipboard.h"
#include "plat/memory.h"
#include "plat/voice.h"

// Backends for tests: they record what they are asked and answer as the
// test scripts them.
namespace vantorel::plat {

// FakeAudio records each Play and Flush in order.
class FakeAudio final : public Audio {
 public:
  struct Call {
    Stream stream = Stream::kTone;
    bool flush = false;
    std::vector<uint8_t> wav;  // Play's image
  };

  explicit FakeAudio(bool reached = true) : reached_(reached) {}

  bool Play(Stream stream, std::span<const uint8_t> wav) override;
  void Flush(Stream stream) override;
  bool Reached() const override { return reached_; }

  std::vector<Call> Calls() const;
  // Await waits until the calls so far satisfy done, or a minute passes
  // (false).
  bool Await(const std::function<bool(const std::vector<Call>&)>& done) const;

 private:
  const bool reached_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Call> calls_;
};

// FakeSpeech is what the fake voices of a test share: every call they got
// and the answers they give.
class FakeSpeech {
 public:
  struct Said {
    std::string text;
    bool purge = false;
    int64_t volume = 0, rate = 0;  // as set when the text was given
  };

  // Maker makes voices that record here; with an error set by NoEngine it
  // makes none.
  VoiceMaker Maker();
  void NoEngine(core::Error why);
  // FailNext makes the next Speak give this error.
  void FailNext(core::Error why);

  std::vector<Said> Spoken() const;
  int Made() const;
  // Await waits until done holds of what was spoken, or a minute passes
  // (false).
  bool Await(const std::function<bool(const std::vector<Said>&)>& done) const;

 private:
  class Voice;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Said> spoken_;
  std::deque<core::Error> fails_;
  std::unique_ptr<core::Error> noEngine_;
  int made_ = 0;
};

// FakeUi is a window backend in memory (plat/memory.h) that records every
// operation as a line ("create 1 VantorelControllerWindow ...", "show 1
// VantorelControllerWindow restore", "raise ...", "post 1 1045 0", "quit
// 0", "message-box error ...") and is scripted by the test: events go in
// with Inject and Deliver, and a few answers are set beforehand.
class FakeUi final : public MemoryUi {
 public:
  explicit FakeUi(std::vector<Monitor> monitors = {}) : MemoryUi(std::move(monitors)) {}

  std::string_view Name() const override { return "fake"; }
  core::Status Open() override;
  std::vector<TopWindow> TopWindows() override;
  bool ActivateTop(uint64_t id) override;
  std::string ForegroundTitle() override;
  Point CursorPos() override;

  // Scripting, before or while the loop runs.
  // FailCreate makes the windows of a class fail to be made.
  void FailCreate(std::string window_class, core::Error why);
  // HoldOpen makes Open wait until Release (a backend that never gets
  // ready); FailOpen makes it fail.
  void HoldOpen();
  void Release();
  void FailOpen(core::Error why);
  void SetTopWindows(std::vector<TopWindow> windows, bool activates);
  void SetForegroundTitle(std::string title);
  void SetCursor(Point at);
  // WithFileDialog gives the backend a file dialog. PickFile then records
  // "pick-file <title quoted> start=<folder quoted> folder=<bool>
  // types=<count> over=<bool>" and keeps the dialog open until
  // AnswerDialog closes it with an answer (false when none is open).
  void WithFileDialog();
  bool HasFileDialog() const override;
  void PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) override;
  bool DialogOpen() const;
  bool AnswerDialog(PickAnswer answer);
  // LastDialog is what the last dialog was asked for.
  FileDialogSpec LastDialog() const;
  // WithClipboard gives the backend a clipboard, which keeps the last
  // text set on it (ClipboardText).
  void WithClipboard();
  bool HasClipboard() const override;
  core::Status SetClipboardText(std::string_view text) override;
  std::string ClipboardText() const;

  // The user, scripted (any thread; each injects the event):
  // ClickControl clicks an enabled button or check box (a check box does
  // not tick itself); ChooseItem selects a drop-down's item and tells the
  // window; OpenMenu tells the window a menu is about to open.
  // ChooseInNextMenu makes the next TrackMenu choose the command (0:
  // none); LastTracked is the last menu popped up, as it was then.
  void ClickControl(WindowId, uint32_t id);
  void ChooseItem(WindowId, uint32_t id, int index);
  void OpenMenu(WindowId, MenuId);
  void ChooseInNextMenu(uint32_t id);
  void TrackMenu(MenuId, WindowId owner, Point at) override;
  std::vector<MenuEntry> LastTracked() const;
  // TrayHosted is true until SetTrayHosted says the desktop has no tray.
  bool TrayHosted() override;
  void SetTrayHosted(bool hosted);

  // What was done, in order.
  std::vector<std::string> Calls() const;
  // Await waits until done holds of the calls so far, or a minute passes
  // (false).
  bool Await(const std::function<bool(const std::vector<std::string>&)>& done) const;
  // Has tells whether a call begins with the text.
  static bool Has(const std::vector<std::string>& calls, std::string_view prefix);

 protected:
  void Note(const std::string& line) override;
  std::optional<core::Error> Refuse(const WindowSpec& spec) override;

 private:
  mutable std::mutex fmu_;
  mutable std::condition_variable fcv_;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::string, core::Error>> failCreate_;
  std::optional<core::Error> failOpen_;
  bool held_ = false;
  std::vector<TopWindow> top_;
  bool activates_ = false;
  std::string foreground_;
  Point cursor_;
  bool hasDialog_ = false;
  std::function<void(PickAnswer)> dialog_;  // the open dialog's answer
  FileDialogSpec lastDialog_;
  bool hasClipboard_ = false;
  std::string clipboard_;
  std::vector<MenuEntry> lastTracked_;
  uint32_t nextChoice_ = 0;
  bool trayHosted_ = true;
};

// FakeClipboard keeps what was written last. Busy makes it refuse every
// try until the clock passes the given time from now, as a program that
// holds the clipboard would.
class FakeClipboard final : public Clipboard {
 public:
  explicit FakeClipboard(const core::Clock& clock) : clock_(clock) {}

  core::Status TryWrite(std::string_view text) override;

  void Busy(core::Duration d);
  // Text is the clipboard's content; Tries counts every try so far.
  std::string Text() const;
  int Tries() const;

 private:
  const core::Clock& clock_;
  mutable std::mutex mu_;
  core::Time busyUntil_;
  std::string text_;
  int tries_ = 0;
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_TESTING_FAKES_H_
