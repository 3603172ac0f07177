#include "plat/memory.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "plat/canvas.h"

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

namespace {

std::string_view kindName(ControlKind k) {
  switch (k) {
    case ControlKind::kButton:
      return "button";
    case ControlKind::kCheckBox:
      return "check-box";
    case ControlKind::kDropDown:
      return "drop-down";
  }
  return "?";
}

// withoutAccess drops the "&" that marks a menu's access key ("&&" keeps
// one).
std::string withoutAccess(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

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

MemoryUi::MemoryUi(std::vector<Monitor> monitors) : monitors_(std::move(monitors)) {
  if (monitors_.empty()) monitors_.push_back(Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true});
}

std::string MemoryUi::name(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? fmt::format("{}", id) : fmt::format("{} {}", id, it->second.w.Spec.Class);
}

core::Status MemoryUi::Open() {
  Note("open");
  return {};
}

core::Result<WindowId> MemoryUi::Create(const WindowSpec& spec, Handler* handler) {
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
    e.handler = handler;
    windows_.emplace(id, std::move(e));
    line = fmt::format("create {} {} {:?} {},{} {}x{}{}{}{}{}{}{}", id, spec.Class, spec.Title, spec.Bounds.X,
                       spec.Bounds.Y, spec.Bounds.W, spec.Bounds.H, spec.Caption ? " caption" : " popup",
                       spec.Layered ? " layered" : "", spec.Tool ? " tool" : "", spec.Topmost ? " topmost" : "",
                       spec.ClickThrough ? " click-through" : "", spec.Visible ? " visible" : "");
  }
  Note(line);
  if (spec.Visible) Invalidate(id);
  return id;
}

void MemoryUi::Destroy(WindowId id) {
  {
    std::lock_guard lock(mu_);
    windows_.erase(id);
    std::erase_if(timers_, [id](const auto& t) { return t.first.first == id; });
  }
  Note(fmt::format("destroy {}", id));
}

void MemoryUi::Show(WindowId id, ShowMode mode) {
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
    shown = w.Visible && !w.Minimised;
    line = fmt::format("show {} {}", name(id), ShowModeName(mode));
  }
  Note(line);
  if (shown) Invalidate(id);
}

bool MemoryUi::Visible(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  return it != windows_.end() && it->second.w.Visible;
}

void MemoryUi::Raise(WindowId id) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    for (auto& [other, e] : windows_) e.w.Active = other == id;
    line = fmt::format("raise {}", name(id));
  }
  Note(line);
}

void MemoryUi::Move(WindowId id, Rect r) {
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

Rect MemoryUi::WindowRect(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  return it == windows_.end() ? Rect{} : it->second.w.Bounds;
}

Rect MemoryUi::ClientRect(WindowId id) {
  const Rect r = WindowRect(id);
  return Rect{0, 0, r.W, r.H};
}

void MemoryUi::SetTitle(WindowId id, std::string_view title) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.Title = std::string(title);
    line = fmt::format("title {} {:?}", name(id), title);
  }
  Note(line);
}

void MemoryUi::SetAlpha(WindowId id, uint8_t alpha) {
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

void MemoryUi::SetTopmost(WindowId id, bool on) {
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

void MemoryUi::SetClickThrough(WindowId id, bool on) {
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

void MemoryUi::push(std::function<void()> fn) {
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

void MemoryUi::Invalidate(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end() || it->second.paintQueued || ended_) return;
  it->second.paintQueued = true;
  if (const Clock::duration spacing = PaintSpacing(); spacing > Clock::duration::zero()) {
    const Clock::time_point next = it->second.painted + spacing;
    if (next > Clock::now()) {
      it->second.paintDue = next;
      cv_.notify_all();
      return;
    }
  }
  push([this, id] { paint(id); });
}

void MemoryUi::PaintNow(WindowId id) { paint(id); }

void MemoryUi::paint(WindowId id) {
  Handler* h = nullptr;
  Rect r;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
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
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.w.Frame = std::move(surface);
    it->second.w.Frames++;
    copy = it->second.w;
  }
  Painted(id, copy);
}

void MemoryUi::UpdateLayered(WindowId id, Point at, const image::Image& premultiplied) {
  if (premultiplied.Empty()) return;
  MemoryWindow copy;
  bool shown = false;
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    auto& w = it->second.w;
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

bool MemoryUi::Deliver(WindowId id, std::function<void(Handler&, WindowId)> fn) {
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

bool MemoryUi::Post(WindowId id, uint32_t message, int64_t param) {
  {
    std::lock_guard lock(mu_);
    if (!windows_.contains(id)) return false;
  }
  Note(fmt::format("post {} {} {}", id, message, param));
  return Deliver(id, [message, param](Handler& h, WindowId w) { h.OnUser(w, message, param); });
}

bool MemoryUi::PostCommand(WindowId id, uint32_t command) {
  {
    std::lock_guard lock(mu_);
    if (!windows_.contains(id)) return false;
  }
  Note(fmt::format("command {} {}", id, command));
  return Deliver(id, [command](Handler& h, WindowId w) {
    h.OnCommand(w, command, CommandSource::kMenu, Notification::kClicked);
  });
}

bool MemoryUi::Inject(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (ended_) return false;
  push(std::move(fn));
  return true;
}

void MemoryUi::SetTimer(WindowId id, uint32_t timer, std::chrono::milliseconds every) {
  {
    std::lock_guard lock(mu_);
    timers_[{id, timer}] = Timer{every, Clock::now() + every};
    cv_.notify_all();
  }
  Note(fmt::format("timer {} {} {}ms", id, timer, every.count()));
}

void MemoryUi::KillTimer(WindowId id, uint32_t timer) {
  std::lock_guard lock(mu_);
  timers_.erase({id, timer});
}

int MemoryUi::Run() {
  std::unique_lock lock(mu_);
  running_ = true;
  while (!quit_) {
    if (!queue_.empty()) {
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
      t.next = std::max(t.next + t.every, now);
      auto it = windows_.find(which.first);
      Handler* h = it == windows_.end() ? nullptr : it->second.handler;
      lock.unlock();
      if (h != nullptr) h->OnTimer(which.first, which.second);
      lock.lock();
      continue;
    }
    due = std::min(due, paintDue);
    if (due == Clock::time_point::max()) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, due);
    }
  }
  running_ = false;
  ended_ = true;
  queue_.clear();
  const int code = code_;
  lock.unlock();
  Note(fmt::format("loop ended {}", code));
  return code;
}

void MemoryUi::Quit(int code) {
  {
    std::lock_guard lock(mu_);
    if (quit_) return;
    quit_ = true;
    code_ = code;
    cv_.notify_all();
  }
  Note(fmt::format("quit {}", code));
}

bool MemoryUi::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::vector<Monitor> MemoryUi::Monitors() {
  std::lock_guard lock(mu_);
  return monitors_;
}

Point MemoryUi::CursorPos() { return {}; }

void MemoryUi::BeginDrag(WindowId id, Hit what, Point at, Button button) {
  Note(fmt::format("drag {} {} {},{} {}", id, HitName(what), at.X, at.Y, static_cast<int>(button)));
}

std::string MemoryUi::ForegroundTitle() {
  std::lock_guard lock(mu_);
  for (const auto& [id, e] : windows_) {
    if (e.w.Active) return e.w.Title;
  }
  return "";
}

std::vector<TopWindow> MemoryUi::TopWindows() { return {}; }

bool MemoryUi::ActivateTop(uint64_t id) {
  Note(fmt::format("activate-top {}", id));
  return false;
}

void MemoryUi::MessageBox(std::string_view caption, std::string_view text, MessageKind kind) {
  Note(fmt::format("message-box {} {:?} {:?}", kind == MessageKind::kError ? "error" : "info", caption, text));
}

void MemoryUi::SetIcon(const image::Image& large, const image::Image& small) {
  Note(fmt::format("icon {}x{} {}x{}", large.Width(), large.Height(), small.Width(), small.Height()));
}

bool MemoryUi::TrayAdd(WindowId owner, std::string_view tip) {
  Note(fmt::format("tray-add {} {:?}", owner, tip));
  return true;
}

void MemoryUi::TrayTip(WindowId owner, std::string_view tip) { Note(fmt::format("tray-tip {} {:?}", owner, tip)); }

void MemoryUi::TrayBalloon(WindowId owner, std::string_view title, std::string_view text) {
  Note(fmt::format("tray-balloon {} {:?} {:?}", owner, title, text));
}

void MemoryUi::TrayRemove(WindowId owner) { Note(fmt::format("tray-remove {}", owner)); }

bool MemoryUi::TrayHosted() {
  std::lock_guard lock(mu_);
  return trayHosted_;
}

void MemoryUi::SetTrayHosted(bool hosted) {
  std::lock_guard lock(mu_);
  trayHosted_ = hosted;
}

std::optional<MemoryWindow> MemoryUi::Window(WindowId id) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second.w;
}

WindowId MemoryUi::Find(std::string_view window_class) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, e] : windows_) {
    if (e.w.Spec.Class == window_class) return id;
  }
  return 0;
}

// Controls.

MemoryControl* MemoryUi::control(WindowId id, uint32_t control) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return nullptr;
  for (auto& c : it->second.controls) {
    if (c.Spec.Id == control) return &c;
  }
  return nullptr;
}

void MemoryUi::AddControl(WindowId id, const ControlSpec& spec) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    MemoryControl c;
    c.Spec = spec;
    c.Text = spec.Text;
    it->second.controls.push_back(std::move(c));
    line = fmt::format("control {} {} {} {},{} {}x{} {:?}", id, spec.Id, kindName(spec.Kind), spec.Bounds.X,
                       spec.Bounds.Y, spec.Bounds.W, spec.Bounds.H, spec.Text);
  }
  Note(line);
}

void MemoryUi::SetControlText(WindowId id, uint32_t c, std::string_view text) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr) return;
    ctl->Text = std::string(text);
  }
  Note(fmt::format("control-text {} {} {:?}", id, c, text));
}

void MemoryUi::EnableControl(WindowId id, uint32_t c, bool enabled) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr || ctl->Enabled == enabled) return;
    ctl->Enabled = enabled;
  }
  Note(fmt::format("control-enable {} {} {}", id, c, enabled));
}

void MemoryUi::SetChecked(WindowId id, uint32_t c, bool checked) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr || ctl->Checked == checked) return;
    ctl->Checked = checked;
  }
  Note(fmt::format("control-check {} {} {}", id, c, checked));
}

void MemoryUi::SetItems(WindowId id, uint32_t c, const std::vector<std::string>& items) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr) return;
    ctl->Items = items;
    ctl->Selected = -1;
  }
  std::string joined;
  for (const auto& item : items) joined += (joined.empty() ? "" : "|") + item;
  Note(fmt::format("control-items {} {} {:?}", id, c, joined));
}

void MemoryUi::SelectItem(WindowId id, uint32_t c, int index) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr) return;
    ctl->Selected = index >= 0 && index < static_cast<int>(ctl->Items.size()) ? index : -1;
  }
  Note(fmt::format("control-select {} {} {}", id, c, index));
}

int MemoryUi::SelectedItem(WindowId id, uint32_t c) {
  std::lock_guard lock(mu_);
  MemoryControl* ctl = control(id, c);
  return ctl == nullptr ? -1 : ctl->Selected;
}

std::vector<MemoryControl> MemoryUi::Controls(WindowId id) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  return it == windows_.end() ? std::vector<MemoryControl>{} : it->second.controls;
}

std::optional<MemoryControl> MemoryUi::Control(WindowId id, uint32_t c) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  for (const auto& ctl : it->second.controls) {
    if (ctl.Spec.Id == c) return ctl;
  }
  return std::nullopt;
}

void MemoryUi::ClickControl(WindowId id, uint32_t c) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr || !ctl->Enabled || ctl->Spec.Kind == ControlKind::kDropDown) return;
  }
  Deliver(id, [c](Handler& h, WindowId w) { h.OnCommand(w, c, CommandSource::kControl, Notification::kClicked); });
}

void MemoryUi::ChooseItem(WindowId id, uint32_t c, int index) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr || !ctl->Enabled || index < 0 || index >= static_cast<int>(ctl->Items.size())) return;
    ctl->Selected = index;
  }
  Deliver(id, [c](Handler& h, WindowId w) {
    h.OnCommand(w, c, CommandSource::kControl, Notification::kSelectionChanged);
  });
}

// Menus.

MenuId MemoryUi::NewMenuBar() {
  MenuId id = 0;
  {
    std::lock_guard lock(mu_);
    id = nextMenu_++;
    menus_[id].bar = true;
  }
  Note(fmt::format("menu-bar {}", id));
  return id;
}

MenuId MemoryUi::NewMenu() {
  MenuId id = 0;
  {
    std::lock_guard lock(mu_);
    id = nextMenu_++;
    menus_[id];
  }
  Note(fmt::format("menu {}", id));
  return id;
}

void MemoryUi::AppendItem(MenuId m, uint32_t id, std::string_view text, bool checked, bool grayed) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end()) return;
    it->second.items.push_back(MenuItem{MenuEntry::Kind::kCommand, id, std::string(text), checked, grayed, 0});
  }
  Note(fmt::format("menu-item {} {} {:?}{}{}", m, id, text, checked ? " checked" : "", grayed ? " grayed" : ""));
}

void MemoryUi::AppendSeparator(MenuId m) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end()) return;
    it->second.items.push_back(MenuItem{MenuEntry::Kind::kSeparator, 0, "", false, false, 0});
  }
  Note(fmt::format("menu-separator {}", m));
}

void MemoryUi::AppendSubmenu(MenuId m, MenuId submenu, std::string_view text) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end() || !menus_.contains(submenu)) return;
    it->second.items.push_back(MenuItem{MenuEntry::Kind::kSubmenu, 0, std::string(text), false, false, submenu});
  }
  Note(fmt::format("menu-submenu {} {} {:?}", m, submenu, text));
}

void MemoryUi::dropMenu(MenuId id) {
  auto it = menus_.find(id);
  if (it == menus_.end()) return;
  std::vector<MenuId> subs;
  for (const auto& item : it->second.items) {
    if (item.sub != 0) subs.push_back(item.sub);
  }
  menus_.erase(it);
  for (MenuId sub : subs) dropMenu(sub);
}

void MemoryUi::ClearMenu(MenuId m) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end()) return;
    std::vector<MenuItem> items = std::move(it->second.items);
    it->second.items.clear();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      if (item->sub != 0) dropMenu(item->sub);
    }
  }
  Note(fmt::format("menu-clear {}", m));
}

void MemoryUi::DestroyMenu(MenuId m) {
  {
    std::lock_guard lock(mu_);
    dropMenu(m);
  }
  Note(fmt::format("menu-destroy {}", m));
}

void MemoryUi::SetMenuBar(WindowId id, MenuId bar) {
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.menuBar = bar;
  }
  Note(fmt::format("menu-attach {} {}", id, bar));
}

std::vector<MenuEntry> MemoryUi::tree(MenuId id) const {
  std::vector<MenuEntry> out;
  auto it = menus_.find(id);
  if (it == menus_.end()) return out;
  for (const auto& item : it->second.items) {
    MenuEntry e{item.what, item.id, item.text, item.checked, item.grayed, {}};
    if (item.sub != 0) e.Items = tree(item.sub);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MenuEntry> MemoryUi::Menu(MenuId id) const {
  std::lock_guard lock(mu_);
  return tree(id);
}

MenuId MemoryUi::MenuBarOf(WindowId id) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(id);
  return it == windows_.end() ? 0 : it->second.menuBar;
}

std::vector<MenuEntry> MemoryUi::LastTracked() const {
  std::lock_guard lock(mu_);
  return lastTracked_;
}

void MemoryUi::TrackMenu(MenuId m, WindowId owner, Point at) {
  uint32_t choice = 0;
  {
    std::lock_guard lock(mu_);
    lastTracked_ = tree(m);
    choice = std::exchange(nextChoice_, 0);
  }
  Note(fmt::format("track-menu {} {} {},{}", m, owner, at.X, at.Y));
  if (choice != 0) PostCommand(owner, choice);
}

void MemoryUi::ChooseInNextMenu(uint32_t id) {
  std::lock_guard lock(mu_);
  nextChoice_ = id;
}

void MemoryUi::OpenMenu(WindowId id, MenuId m) {
  Deliver(id, [m](Handler& h, WindowId w) { h.OnMenuOpening(w, m); });
}

void MemoryUi::PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) {
  Note(fmt::format("pick-file {:?} refused", spec.Title));
  Inject([done = std::move(done)] { done(core::Fail("this copy has no file dialog")); });
}

// Composite.

image::Image MemoryUi::Composite(WindowId id) const {
  MemoryWindow w;
  std::vector<MemoryControl> controls;
  std::vector<MenuEntry> bar;
  bool hasBar = false;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return {};
    w = it->second.w;
    controls = it->second.controls;
    hasBar = it->second.menuBar != 0;
    if (hasBar) bar = tree(it->second.menuBar);
  }
  if (w.Frame.Empty()) return {};
  const int barHeight = hasBar ? 20 : 0;
  image::Image out(w.Frame.Width(), w.Frame.Height() + barHeight);
  Canvas c(out);
  const Font font = MakeFont(12, false);
  const Color ink{0x10, 0x10, 0x10, 0xff}, grey{0xa0, 0xa0, 0xa0, 0xff}, face{0xe1, 0xe1, 0xe1, 0xff},
      edge{0xad, 0xad, 0xad, 0xff}, white{0xff, 0xff, 0xff, 0xff};
  if (hasBar) {
    c.fill_rect(Rect{0, 0, out.Width(), barHeight}, Color{0xf0, 0xf0, 0xf0, 0xff});
    int x = 6;
    for (const auto& item : bar) {
      const std::string text = withoutAccess(item.Text);
      const int wide = font.Width(text) + 14;
      c.draw_text(text, Rect{x, 0, wide, barHeight}, font, item.Grayed ? grey : ink, kTextOneLine | kTextCenter);
      x += wide;
    }
  }
  for (int y = 0; y < w.Frame.Height(); ++y) {
    std::copy_n(w.Frame.At(0, y), static_cast<size_t>(w.Frame.Width()) * 4, out.At(0, y + barHeight));
  }
  auto box = [&](Rect r, Color fill) {
    c.fill_rect(r, edge);
    c.fill_rect(Rect{r.X + 1, r.Y + 1, r.W - 2, r.H - 2}, fill);
  };
  for (const auto& ctl : controls) {
    Rect r = ctl.Spec.Bounds;
    r.Y += barHeight;
    const Color text = ctl.Enabled ? ink : grey;
    switch (ctl.Spec.Kind) {
      case ControlKind::kButton:
        box(r, face);
        c.draw_text(ctl.Text, r, font, text, kTextOneLine | kTextCenter);
        break;
      case ControlKind::kCheckBox: {
        const int side = std::min({13, r.W, r.H});
        const Rect b{r.X, r.Y + (r.H - side) / 2, side, side};
        box(b, ctl.Enabled ? white : face);
        if (ctl.Checked) c.fill_rect(Rect{b.X + 3, b.Y + 3, b.W - 6, b.H - 6}, text);
        break;
      }
      case ControlKind::kDropDown: {
        const Rect b{r.X, r.Y, r.W, std::min(r.H, 26)};
        box(b, ctl.Enabled ? white : face);
        const std::string shown =
            ctl.Selected >= 0 && ctl.Selected < static_cast<int>(ctl.Items.size()) ? ctl.Items[ctl.Selected] : "";
        c.draw_text(shown, Rect{b.X + 6, b.Y, b.W - 26, b.H}, font, text, kTextOneLine);
        c.draw_text("\u25be", Rect{b.X + b.W - 20, b.Y, 16, b.H}, font, text, kTextOneLine | kTextCenter);
        break;
      }
    }
  }
  return out;
}

}  // namespace vantorel::plat
