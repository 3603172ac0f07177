/*
 * Keeps window records in a map and runs a loop that plays the part of a desktop, with one mutex
 * over windows, timers and queue. Methods change a record under the lock and build their trace
 * line there, then call Note, Painted or a handler once it is released, so these may call back in.
 * Painting and messages go through the queue to Run, which prefers queued functions, then put-off
 * paints, then timers. Queued work carries a window's id and looks it up when it runs, so a window
 * destroyed meanwhile is skipped.
 */
#include "plat/memory_windows.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vantorel::plat {

std::string_view ShowModeName(ShowMode m) {
  switch (m) {
    case ShowMode::kHide:
      return "hide";
    case ShowMode::kShow:
      return "show";
    case ShowMode::kShowNoActivate:
      return "show-no-activate";
    case ShowMode::kRestore:
      return "restore";
    case ShowMode::kMinimize:
      return "minimize";
  }
  return "?";
}

std::string_view HitName(Hit h) {
  switch (h) {
    case Hit::kDefault:
      return "default";
    case Hit::kClient:
      return "client";
    case Hit::kCaption:
      return "caption";
    case Hit::kLeft:
      return "left";
    case Hit::kRight:
      return "right";
    case Hit::kTop:
      return "top";
    case Hit::kBottom:
      return "bottom";
    case Hit::kTopLeft:
      return "top-left";
    case Hit::kTopRight:
      return "top-right";
    case Hit::kBottomLeft:
      return "bottom-left";
    case Hit::kBottomRight:
      return "bottom-right";
  }
  return "?";
}

// Takes no lock: the callers already hold mu_, which can't be locked twice. A window 3 of class
// Panel gives "3 Panel", an unknown one just "3".
std::string MemoryWindows::name(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? fmt::format("{}", id) : fmt::format("{} {}", id, it->second.w.Spec.Class);
}

core::Result<WindowId> MemoryWindows::Create(const WindowSpec& spec, Handler* handler) {
  // Asked before a number is taken, so a refused window uses up no id.
  if (auto refused = Refuse(spec)) {
    Note(fmt::format("create {} refused: {}", spec.Class, refused->message()));
    return core::Fail(*refused);
  }
  std::string line;
  WindowId id = 0;
  {
    std::lock_guard lock(mu_);
    id = next_++;
    Entry e;
    e.w.Spec = spec;
    e.w.Bounds = spec.Bounds;
    e.w.Visible = spec.Visible;
    e.w.Topmost = spec.Topmost;
    e.w.ClickThrough = spec.ClickThrough;
    e.w.Title = spec.Title;
    // The handler is not owned and must outlive the calls made to it. It may be null: paints,
    // timers and delivered calls check for that.
    e.handler = handler;
    windows_.emplace(id, std::move(e));
    line = fmt::format("create {} {} {:?} {},{} {}x{}{}{}{}{}{}{}", id, spec.Class, spec.Title, spec.Bounds.X,
                       spec.Bounds.Y, spec.Bounds.W, spec.Bounds.H, spec.Caption ? " caption" : " popup",
                       spec.Layered ? " layered" : "", spec.Tool ? " tool" : "", spec.Topmost ? " topmost" : "",
                       spec.ClickThrough ? " click-through" : "", spec.Visible ? " visible" : "");
  }
  Note(line);
  // Invalidate locks mu_ itself, so it has to come after the block above.
  if (spec.Visible) Invalidate(id);
  return id;
}

// Functions already queued for the window stay in the queue and find nothing when they run. Ids
// only count up, so a late one can't reach a newer window.
void MemoryWindows::Destroy(WindowId id) {
  {
    std::lock_guard lock(mu_);
    windows_.erase(id);
    std::erase_if(timers_, [id](const auto& t) { return t.first.first == id; });
  }
  Note(fmt::format("destroy {}", id));
}

void MemoryWindows::Show(WindowId id, ShowMode mode) {
  std::string line;
  bool shown = false;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    auto& w = it->second.w;
    switch (mode) {
      case ShowMode::kHide:
        w.Visible = false;
        w.Active = false;
        break;
      case ShowMode::kShow:
        w.Visible = true;
        w.Minimised = false;
        w.Active = true;
        break;
      case ShowMode::kShowNoActivate:
        w.Visible = true;
        break;
      case ShowMode::kRestore:
        w.Visible = true;
        w.Minimised = false;
        break;
      case ShowMode::kMinimize:
        w.Minimised = true;
        w.Active = false;
        break;
    }
    // Both flags count: kMinimize leaves Visible true, yet must not ask for a paint.
    shown = w.Visible && !w.Minimised;
    line = fmt::format("show {} {}", name(id), ShowModeName(mode));
  }
  Note(line);
  if (shown) Invalidate(id);
}

bool MemoryWindows::Visible(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  return it != windows_.end() && it->second.w.Visible;
}

// An unknown id is not turned away: it leaves no window active.
void MemoryWindows::Raise(WindowId id) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    for (auto& [other, e] : windows_) e.w.Active = other == id;
    line = fmt::format("raise {}", name(id));
  }
  Note(line);
}

void MemoryWindows::Move(WindowId id, Rect r) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.Bounds = r;
    line = fmt::format("move {} {},{} {}x{}", name(id), r.X, r.Y, r.W, r.H);
  }
  Note(line);
  Invalidate(id);
}

Rect MemoryWindows::WindowRect(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  return it == windows_.end() ? Rect{} : it->second.w.Bounds;
}

Rect MemoryWindows::ClientRect(WindowId id) {
  const Rect r = WindowRect(id);
  return Rect{0, 0, r.W, r.H};
}

void MemoryWindows::SetAlpha(WindowId id, uint8_t alpha) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.Alpha = alpha;
    line = fmt::format("alpha {} {}", name(id), alpha);
  }
  Note(line);
}

void MemoryWindows::SetTopmost(WindowId id, bool on) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.Topmost = on;
    line = fmt::format("topmost {} {}", name(id), on);
  }
  Note(line);
}

void MemoryWindows::SetClickThrough(WindowId id, bool on) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.ClickThrough = on;
    line = fmt::format("click-through {} {}", name(id), on);
  }
  Note(line);
}

// The caller holds mu_. The notification wakes Run if it is waiting.
void MemoryWindows::push(std::function<void()> fn) {
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

void MemoryWindows::Invalidate(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  // paintQueued stays true until paint starts, also while the paint is put off, so repeated calls
  // before then give one paint.
  if (it == windows_.end() || it->second.paintQueued || ended_) return;
  it->second.paintQueued = true;
  // PaintSpacing is called with mu_ held, so an override must not call methods here that lock it.
  // With a spacing of 100 ms and a paint at 0, a call at 30 sets paintDue to 100, while a call at
  // 130 queues the paint at once.
  if (const Clock::duration spacing = PaintSpacing(); spacing > Clock::duration::zero()) {
    const Clock::time_point next = it->second.painted + spacing;
    if (next > Clock::now()) {
      it->second.paintDue = next;
      // Run may be waiting without a limit or for a later time, and has to work out its wait
      // again.
      cv_.notify_all();
      return;
    }
  }
  push([this, id] { paint(id); });
}

// Paints on the calling thread before it returns, without going through the queue, and also
// cancels a paint that was put off.
void MemoryWindows::PaintNow(WindowId id) { paint(id); }

void MemoryWindows::paint(WindowId id) {
  Handler* h = nullptr;
  Rect r;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    // Cleared before the handler draws, so that an Invalidate from within OnPaint gets a paint of
    // its own. It is cleared for hidden windows too, or their later invalidations would be
    // ignored.
    it->second.paintQueued = false;
    it->second.paintDue = Clock::time_point::max();
    it->second.painted = Clock::now();
    if (!it->second.w.Visible || it->second.w.Minimised || it->second.w.LayeredUpdates > 0) return;
    h = it->second.handler;
    r = it->second.w.Bounds;
  }
  image::Image surface(r.W, r.H);
  if (h != nullptr) h->OnPaint(id, surface);
  MemoryWindow copy;
  {
    std::lock_guard lock(mu_);
    // Looked up again, because the handler may have destroyed the window while the lock was free.
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.Frame = std::move(surface);
    it->second.w.Frames++;
    copy = it->second.w;
  }
  Painted(id, copy);
}

void MemoryWindows::UpdateLayered(WindowId id, Point at, const image::Image& premultiplied) {
  // An empty picture changes nothing, not even the bounds.
  if (premultiplied.Empty()) return;
  MemoryWindow copy;
  bool shown = false;
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    auto& w = it->second.w;
    // The picture's size becomes the window's size. A hidden or minimised window still records the
    // picture and the update, but Frame and Frames change only when it is shown.
    w.Bounds = Rect{at.X, at.Y, premultiplied.Width(), premultiplied.Height()};
    w.Layered = premultiplied;
    w.LayeredUpdates++;
    shown = w.Visible && !w.Minimised;
    if (shown) {
      w.Frame = Unpremultiply(premultiplied);
      w.Frames++;
      copy = w;
    }
    line = fmt::format("layered {} {},{} {}x{}", name(id), at.X, at.Y, premultiplied.Width(), premultiplied.Height());
  }
  Note(line);
  if (shown) Painted(id, copy);
}

// The handler is looked up when the function runs, not when it is queued. True therefore means
// queued, not delivered.
bool MemoryWindows::Deliver(WindowId id, std::function<void(Handler&, WindowId)> fn) {
  return Inject([this, id, fn = std::move(fn)] {
    Handler* h = nullptr;
    {
      std::lock_guard lock(mu_);
      auto it = windows_.find(id);
      if (it == windows_.end()) return;
      h = it->second.handler;
    }
    if (h != nullptr) fn(*h, id);
  });
}

bool MemoryWindows::Post(WindowId id, uint32_t message, int64_t param) {
  {
    std::lock_guard lock(mu_);
    if (!windows_.contains(id)) return false;
  }
  Note(fmt::format("post {} {} {}", id, message, param));
  return Deliver(id, [message, param](Handler& h, WindowId w) { h.OnUser(w, message, param); });
}

bool MemoryWindows::PostCommand(WindowId id, uint32_t command) {
  {
    std::lock_guard lock(mu_);
    if (!windows_.contains(id)) return false;
  }
  Note(fmt::format("command {} {}", id, command));
  return Deliver(id, [command](Handler& h, WindowId w) {
    h.OnCommand(w, command, CommandSource::kMenu, Notification::kClicked);
  });
}

bool MemoryWindows::Inject(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // Checked under the same lock as the push, so nothing can enter the queue after Run has cleared
  // it. Before Run starts, functions simply wait there.
  if (ended_) return false;
  push(std::move(fn));
  return true;
}

void MemoryWindows::SetTimer(WindowId id, uint32_t timer, std::chrono::milliseconds every) {
  {
    std::lock_guard lock(mu_);
    // Setting a timer that exists replaces it and starts its interval afresh.
    timers_[{id, timer}] = Timer{every, Clock::now() + every};
    cv_.notify_all();
  }
  Note(fmt::format("timer {} {} {}ms", id, timer, every.count()));
}

void MemoryWindows::KillTimer(WindowId id, uint32_t timer) {
  std::lock_guard lock(mu_);
  timers_.erase({id, timer});
}

int MemoryWindows::Run() {
  std::unique_lock lock(mu_);
  running_ = true;
  while (!quit_) {
    if (!queue_.empty()) {
      // Taken out of the queue first and run unlocked, since the function may itself queue work or
      // change windows.
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    // A paint put off until now is queued.
    const Clock::time_point now = Clock::now();
    auto paintDue = Clock::time_point::max();
    bool queued = false;
    for (auto& [id, e] : windows_) {
      if (e.paintDue <= now) {
        e.paintDue = Clock::time_point::max();
        push([this, id] { paint(id); });
        queued = true;
      }
      paintDue = std::min(paintDue, e.paintDue);
    }
    // Goes round again so that these paints run before any timer.
    if (queued) continue;
    // The earliest timer that is due fires; else wait for work, for it or
    // for a paint put off.
    auto due = Clock::time_point::max();
    std::pair<WindowId, uint32_t> which{};
    for (const auto& [key, t] : timers_) {
      if (t.next < due) {
        due = t.next;
        which = key;
      }
    }
    if (due <= now) {
      auto& t = timers_[which];
      // The next time counts from the planned one, so small delays don't add up; missed ticks
      // merge. With 100 ms and a tick planned at 1000, firing at 1030 gives 1100, but firing at
      // 1350 gives 1350, one immediate catch-up, then 1450.
      t.next = std::max(t.next + t.every, now);
      auto it = windows_.find(which.first);
      Handler* h = it == windows_.end() ? nullptr : it->second.handler;
      lock.unlock();
      // which is a copy and t is not used after the unlock, so the handler may kill this timer or
      // destroy the window.
      if (h != nullptr) h->OnTimer(which.first, which.second);
      lock.lock();
      continue;
    }
    due = std::min(due, paintDue);
    if (due == Clock::time_point::max()) {
      cv_.wait(lock);
    } else {
      // Waking early does no harm, as each pass looks at the queue, paints and timers anew.
      cv_.wait_until(lock, due);
    }
  }
  running_ = false;
  // Set in one locked step with the clearing. Functions still queued at a quit are dropped, and
  // quit_ stays set, so another Run would return at once.
  ended_ = true;
  queue_.clear();
  const int code = code_;
  lock.unlock();
  Note(fmt::format("loop ended {}", code));
  return code;
}

void MemoryWindows::Quit(int code) {
  {
    std::lock_guard lock(mu_);
    // The first call decides the code. The function now running finishes, but the loop takes no
    // further one.
    if (quit_) return;
    quit_ = true;
    code_ = code;
    cv_.notify_all();
  }
  Note(fmt::format("quit {}", code));
}

bool MemoryWindows::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

void MemoryWindows::BeginDrag(WindowId id, Hit what, Point at, Button button) {
  Note(fmt::format("drag {} {} {},{} {}", id, HitName(what), at.X, at.Y, static_cast<int>(button)));
}

std::string MemoryWindows::ForegroundTitle() {
  std::lock_guard lock(mu_);
  for (const auto& [id, e] : windows_) {
    if (e.w.Active) return e.w.Title;
  }
  return "";
}

void MemoryWindows::SetIcon(const image::Image& large, const image::Image& small) {
  Note(fmt::format("icon {}x{} {}x{}", large.Width(), large.Height(), small.Width(), small.Height()));
}

bool MemoryWindows::Has(WindowId id) const {
  std::lock_guard lock(mu_);
  return windows_.contains(id);
}

std::optional<MemoryWindow> MemoryWindows::Window(WindowId id) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second.w;
}

WindowId MemoryWindows::Find(std::string_view window_class) const {
  std::lock_guard lock(mu_);
  // The map is ordered by id, so this finds the oldest window of the class still there.
  for (const auto& [id, e] : windows_) {
    if (e.w.Spec.Class == window_class) return id;
  }
  return 0;
}

}  // namespace vantorel::plat
