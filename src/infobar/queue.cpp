/*
 * Parses message colours and steps the bar's messages through time. The queue has no timer: Push
 * and State first bring it up to the caller's now through advanceLocked, which expects mu_ to be
 * held. until_ is the end of the current message and means something only while current_ is set.
 */
#include <chrono>

#include "core/hex.h"
#include "infobar/infobar.h"

namespace vantorel::infobar {

Color DefaultText() { return palette::NRGBA(palette::Get("bar-text-default")); }
Color DefaultBackground() { return palette::NRGBA(palette::Get("bar-background-default")); }

Color ParseColor(std::string_view text, Color def) {
  if (text.starts_with('#')) text.remove_prefix(1);
  // Exactly six characters keep the indexes below, 0 to 5, inside the text.
  if (text.size() != 6) return def;
  uint8_t ch[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = core::HexDigit(text[2 * i]);
    const int lo = core::HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return def;
    ch[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return {ch[0], ch[1], ch[2], 255};
}

Color ParseColorN(std::string_view text, Color def) {
  Color c = ParseColor(text, def);
  c.A = 255;
  return c;
}

void Queue::Push(core::Time now, std::string_view text, core::Duration duration, Color color, Color background) {
  if (text.empty()) return;
  if (duration <= core::Duration::zero()) duration = std::chrono::seconds(5);
  Message m{std::string(text), duration, color, background};
  std::lock_guard lock(mu_);
  // Without this, a message whose time is already over would still count as current and the new
  // one would be queued behind it.
  advanceLocked(now);
  if (current_) {
    waiting_.push_back(std::move(m));
    while (waiting_.size() > kMaxWaiting) waiting_.pop_front();
    return;
  }
  until_ = now + m.Duration;
  current_ = std::move(m);
}

QueueState Queue::State(core::Time now) {
  std::lock_guard lock(mu_);
  advanceLocked(now);
  return {current_, static_cast<int>(waiting_.size())};
}

void Queue::Clear() {
  std::lock_guard lock(mu_);
  current_.reset();
  waiting_.clear();
}

void Queue::advanceLocked(core::Time now) {
  // The end is exclusive: at until_ itself the message is over.
  while (current_ && !now.Before(until_)) {
    if (waiting_.empty()) {
      current_.reset();
      return;
    }
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Counts from the old end, not from now: after 5 s and 2 s messages begun at 0, until_ goes
    // from 5 to 7.
    until_ = until_ + current_->Duration;
  }
}

}  // namespace vantorel::infobar
