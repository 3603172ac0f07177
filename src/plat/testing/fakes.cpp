/*
 * Stands in for the audio, speech, window and clipboard backends by keeping in memory what the
 * program asks of them. The program calls in on one side while the test scripts answers and reads
 * the records on the other, perhaps from another thread, so a mutex in each fake guards its
 * changing state and the readers return copies. Where a test can wait, recording a call wakes
 * Await, which checks its condition again. FakeUi calls its base class with its own mutex free,
 * because the hooks it overrides take that mutex again.
 */
#include "plat/testing/fakes.h"

#include <utility>

#include <fmt/format.h>

namespace vantorel::plat {

namespace {
// Upper bound for each Await. A condition that comes true returns at once, so the full minute is
// spent just when it stays false.
constexpr auto kPatience = std::chrono::minutes(1);
}  // namespace

bool FakeAudio::Play(Stream stream, std::span<const uint8_t> wav) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back({stream, false, std::vector<uint8_t>(wav.begin(), wav.end())});
  }
  // Notified after the lock is gone, so a woken waiter does not run straight into a held mutex.
  cv_.notify_all();
  return true;
}

void FakeAudio::Flush(Stream stream) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back({stream, true, {}});
  }
  cv_.notify_all();
}

std::vector<FakeAudio::Call> FakeAudio::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

bool FakeAudio::Await(const std::function<bool(const std::vector<Call>&)>& done) const {
  std::unique_lock lock(mu_);
  // done runs with mu_ held and sees the live list; calling Calls or Play of this fake from inside
  // it would deadlock.
  return cv_.wait_for(lock, kPatience, [&] { return done(calls_); });
}

class FakeSpeech::Voice final : public plat::Voice {
 public:
  explicit Voice(FakeSpeech& s) : s_(s) {}
  void SetVolume(int64_t volume) override { volume_ = volume; }
  void SetRate(int64_t rate) override { rate_ = rate; }
  // Queued errors are used up first, one per call, and a failed text is not recorded. After two
  // FailNext calls, three Speak calls give the first error, the second error, and then one entry
  // in Spoken.
  core::Status Speak(std::string_view text, bool purge) override {
    std::unique_lock lock(s_.mu_);
    if (!s_.fails_.empty()) {
      core::Error e = std::move(s_.fails_.front());
      s_.fails_.pop_front();
      lock.unlock();
      s_.cv_.notify_all();
      return core::Fail(std::move(e));
    }
    s_.spoken_.push_back({std::string(text), purge, volume_, rate_});
    lock.unlock();
    s_.cv_.notify_all();
    return {};
  }

 private:
  // A reference, so the FakeSpeech must outlive the voices it made.
  FakeSpeech& s_;
  int64_t volume_ = 0, rate_ = 0;
};

VoiceMaker FakeSpeech::Maker() {
  // Captures this, and looks at noEngine_ when a voice is asked for, so NoEngine also affects
  // makers handed out earlier. made_ counts successes alone.
  return [this](Failed) -> core::Result<std::unique_ptr<plat::Voice>> {
    std::lock_guard lock(mu_);
    if (noEngine_) return core::Fail(*noEngine_);
    ++made_;
    return std::make_unique<Voice>(*this);
  };
}

void FakeSpeech::NoEngine(core::Error why) {
  std::lock_guard lock(mu_);
  noEngine_ = std::make_unique<core::Error>(std::move(why));
}

void FakeSpeech::FailNext(core::Error why) {
  std::lock_guard lock(mu_);
  fails_.push_back(std::move(why));
}

std::vector<FakeSpeech::Said> FakeSpeech::Spoken() const {
  std::lock_guard lock(mu_);
  return spoken_;
}

int FakeSpeech::Made() const {
  std::lock_guard lock(mu_);
  return made_;
}

bool FakeSpeech::Await(const std::function<bool(const std::vector<Said>&)>& done) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return done(spoken_); });
}

}  // namespace vantorel::plat

namespace vantorel::plat {

core::Status FakeUi::Open() {
  std::unique_lock lock(fmu_);
  // Waits on the condition variable Await uses too, hence notify_all throughout: a single wake-up
  // could go to the wrong waiter. "open" is recorded after Release, and also when the call then
  // fails.
  fcv_.wait(lock, [&] { return !held_; });
  calls_.push_back("open");
  fcv_.notify_all();
  if (failOpen_) return core::Fail(*failOpen_);
  return {};
}

void FakeUi::Note(const std::string& line) {
  std::lock_guard lock(fmu_);
  calls_.push_back(line);
  fcv_.notify_all();
}

// Entries are not used up: a class stays refused for good, and the first entry for it gives the
// error.
std::optional<core::Error> FakeUi::Refuse(const WindowSpec& spec) {
  std::lock_guard lock(fmu_);
  for (const auto& [cls, why] : failCreate_) {
    if (cls == spec.Class) return why;
  }
  return std::nullopt;
}

void FakeUi::ClickControl(WindowId id, uint32_t c) {
  const std::optional<MemoryControl> ctl = Control(id, c);
  // Drop-downs are left out because their event is a changed selection, which ChooseItem sends.
  if (!ctl || !ctl->Enabled || ctl->Spec.Kind == ControlKind::kDropDown) return;
  Deliver(id, [c](Handler& h, WindowId w) { h.OnCommand(w, c, CommandSource::kControl, Notification::kClicked); });
}

void FakeUi::ChooseItem(WindowId id, uint32_t c, int index) {
  const std::optional<MemoryControl> ctl = Control(id, c);
  // With three items, 0 to 2 pass and 3 is ignored. The size is cast to int to keep the comparison
  // signed.
  if (!ctl || !ctl->Enabled || index < 0 || index >= static_cast<int>(ctl->Items.size())) return;
  // Selected before the event goes out, so a handler that reads the control finds the new item.
  SelectItem(id, c, index);
  Deliver(id, [c](Handler& h, WindowId w) {
    h.OnCommand(w, c, CommandSource::kControl, Notification::kSelectionChanged);
  });
}

void FakeUi::OpenMenu(WindowId id, MenuId m) {
  Deliver(id, [m](Handler& h, WindowId w) { h.OnMenuOpening(w, m); });
}

void FakeUi::ChooseInNextMenu(uint32_t id) {
  std::lock_guard lock(fmu_);
  nextChoice_ = id;
}

void FakeUi::TrackMenu(MenuId m, WindowId owner, Point at) {
  // Copied before the menu is shown, so later changes to it do not alter LastTracked.
  std::vector<MenuEntry> tracked = Menu(m);
  uint32_t choice = 0;
  {
    std::lock_guard lock(fmu_);
    lastTracked_ = std::move(tracked);
    // Taken and reset to 0 in one step, so a choice serves a single menu. As 0 means no choice, a
    // command numbered 0 cannot be chosen this way.
    choice = std::exchange(nextChoice_, 0);
  }
  MemoryUi::TrackMenu(m, owner, at);
  if (choice != 0) PostCommand(owner, choice);
}

std::vector<MenuEntry> FakeUi::LastTracked() const {
  std::lock_guard lock(fmu_);
  return lastTracked_;
}

bool FakeUi::TrayHosted() {
  std::lock_guard lock(fmu_);
  return trayHosted_;
}

void FakeUi::SetTrayHosted(bool hosted) {
  std::lock_guard lock(fmu_);
  trayHosted_ = hosted;
}

std::vector<TopWindow> FakeUi::TopWindows() {
  std::lock_guard lock(fmu_);
  calls_.push_back("top-windows");
  return top_;
}

// The answer is the one scripted by SetTopWindows, whether or not id is in that list.
bool FakeUi::ActivateTop(uint64_t id) {
  std::lock_guard lock(fmu_);
  calls_.push_back("activate-top " + std::to_string(id));
  fcv_.notify_all();
  return activates_;
}

std::string FakeUi::ForegroundTitle() {
  std::lock_guard lock(fmu_);
  return foreground_;
}

Point FakeUi::CursorPos() {
  std::lock_guard lock(fmu_);
  return cursor_;
}

void FakeUi::FailCreate(std::string window_class, core::Error why) {
  std::lock_guard lock(fmu_);
  failCreate_.emplace_back(std::move(window_class), std::move(why));
}

void FakeUi::HoldOpen() {
  std::lock_guard lock(fmu_);
  held_ = true;
}

void FakeUi::Release() {
  std::lock_guard lock(fmu_);
  held_ = false;
  fcv_.notify_all();
}

void FakeUi::FailOpen(core::Error why) {
  std::lock_guard lock(fmu_);
  failOpen_ = std::move(why);
}

void FakeUi::SetTopWindows(std::vector<TopWindow> windows, bool activates) {
  std::lock_guard lock(fmu_);
  top_ = std::move(windows);
  activates_ = activates;
}

void FakeUi::SetForegroundTitle(std::string title) {
  std::lock_guard lock(fmu_);
  foreground_ = std::move(title);
}

void FakeUi::SetCursor(Point at) {
  std::lock_guard lock(fmu_);
  cursor_ = at;
}

void FakeUi::WithClipboard() {
  std::lock_guard lock(fmu_);
  hasClipboard_ = true;
}

bool FakeUi::HasClipboard() const {
  std::lock_guard lock(fmu_);
  return hasClipboard_;
}

// The inner block releases fmu_ before the base class gets the text, which happens when the test
// gave no clipboard.
core::Status FakeUi::SetClipboardText(std::string_view text) {
  {
    std::lock_guard lock(fmu_);
    if (hasClipboard_) {
      clipboard_ = std::string(text);
      return {};
    }
  }
  return Ui::SetClipboardText(text);
}

std::string FakeUi::ClipboardText() const {
  std::lock_guard lock(fmu_);
  return clipboard_;
}

void FakeUi::WithFileDialog() {
  std::lock_guard lock(fmu_);
  hasDialog_ = true;
}

bool FakeUi::HasFileDialog() const {
  std::lock_guard lock(fmu_);
  return hasDialog_;
}

void FakeUi::PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) {
  // Asked before fmu_ is taken, since HasFileDialog locks it itself.
  if (!HasFileDialog()) {
    MemoryUi::PickFile(spec, std::move(done));
    return;
  }
  std::lock_guard lock(fmu_);
  lastDialog_ = spec;
  dialog_ = std::move(done);
  // {:?} quotes and escapes the text: title Open, start /tmp and two types give pick-file "Open"
  // start="/tmp" folder=false types=2 over=false.
  calls_.push_back(fmt::format("pick-file {:?} start={:?} folder={} types={} over={}", spec.Title, spec.StartDir,
                               spec.Folder, spec.Types.size(), spec.OverForeground));
  fcv_.notify_all();
}

bool FakeUi::DialogOpen() const {
  std::lock_guard lock(fmu_);
  return static_cast<bool>(dialog_);
}

bool FakeUi::AnswerDialog(PickAnswer answer) {
  std::function<void(PickAnswer)> done;
  {
    std::lock_guard lock(fmu_);
    // Taking the callback out closes the dialog, so a second answer returns false and DialogOpen
    // is false even before done has run.
    done = std::exchange(dialog_, nullptr);
  }
  if (!done) return false;
  // Handed over with fmu_ free, so done can open the next dialog. The lambda is mutable because it
  // moves the answer out.
  return Inject([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
}

FileDialogSpec FakeUi::LastDialog() const {
  std::lock_guard lock(fmu_);
  return lastDialog_;
}

std::vector<std::string> FakeUi::Calls() const {
  std::lock_guard lock(fmu_);
  return calls_;
}

bool FakeUi::Await(const std::function<bool(const std::vector<std::string>&)>& done) const {
  std::unique_lock lock(fmu_);
  return fcv_.wait_for(lock, kPatience, [&] { return done(calls_); });
}

// Compares plain text: "show 1" also matches "show 12 ...", so end the prefix with a space to mean
// one window.
bool FakeUi::Has(const std::vector<std::string>& calls, std::string_view prefix) {
  for (const auto& c : calls) {
    if (c.starts_with(prefix)) return true;
  }
  return false;
}

core::Status FakeClipboard::TryWrite(std::string_view text) {
  std::lock_guard lock(mu_);
  // Counted before the check, so refused tries show in Tries as well.
  ++tries_;
  // The end is exclusive: with Busy(5s) called at second 100, a try at 104 is refused and leaves
  // text_ as it was, while one at 105 succeeds.
  if (clock_.Now() < busyUntil_) return core::Fail("held by another program");
  text_ = std::string(text);
  return {};
}

void FakeClipboard::Busy(core::Duration d) {
  std::lock_guard lock(mu_);
  // Replaces an earlier end instead of adding to it, so a shorter time can also end the wait
  // sooner.
  busyUntil_ = clock_.Now() + d;
}

std::string FakeClipboard::Text() const {
  std::lock_guard lock(mu_);
  return text_;
}

int FakeClipboard::Tries() const {
  std::lock_guard lock(mu_);
  return tries_;
}

}  // namespace vantorel::plat
