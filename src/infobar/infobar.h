#ifndef VANTOREL_INFOBAR_INFOBAR_H_
#define VANTOREL_INFOBAR_INFOBAR_H_

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"
#include "image/image.h"
#include "infobar/text.h"

// The info bar over the game: its queue of alert messages, shown one at a
// time, and its picture. The bar window puts the picture on screen; this
// package knows nothing of windows.
namespace vantorel::infobar {

// Message is one text for the bar. The picture uses only the red, green
// and blue of both colours: the background is always opaque, and the text
// takes the alpha the picture gives it.
struct Message {
  std::string Text;
  core::Duration Duration{0};
  palette::NRGBAColor Color;  // the text's
  palette::NRGBAColor Background;
  bool operator==(const Message&) const = default;
};

// The default colours of a message, from the palette.
Color DefaultText();
Color DefaultBackground();

// ParseColor reads six hexadecimal digits (either case), with or without
// one leading "#", as an opaque colour; any other text gives `def`
// unchanged, its alpha included. ParseColorN is the same with the alpha of
// the result always 255.
Color ParseColor(std::string_view text, Color def);
Color ParseColorN(std::string_view text, Color def);

// QueueState is what the bar shows at a moment: the current message (none
// when the bar is idle) and how many wait behind it.
struct QueueState {
  std::optional<Message> Current;
  int Waiting = 0;
};

// Queue holds the current message and at most kMaxWaiting behind it. A
// message's time starts when the one before it ends, not when somebody
// next asks, so messages whose whole time passed unasked are skipped.
// Every method takes the queue's mutex for its whole work and may be called
// from any thread.
class Queue {
 public:
  static constexpr size_t kMaxWaiting = 50;

  // Push queues a message; an empty text is ignored and a duration of 0 or
  // less shows it for 5 s. Past kMaxWaiting the oldest waiting ones go.
  void Push(core::Time now, std::string_view text, core::Duration duration, Color color, Color background);
  // State gives the message to show at now and the number waiting.
  QueueState State(core::Time now);
  // Clear drops the current and every waiting message.
  void Clear();

 private:
  void advanceLocked(core::Time now);

  std::mutex mu_;
  std::optional<Message> current_;
  core::Time until_;
  std::deque<Message> waiting_;
};

// Render draws the bar's picture, width × height (an empty picture when
// either is 0 or less): the message centred in its colours with "+N" for
// the messages waiting, or, unlocked, the see-through arrange look with a
// hint while no message shows. Locked with no message, it is fully clear.
image::Image Render(int width, int height, const std::optional<Message>& message, int waiting, bool unlocked);

}  // namespace vantorel::infobar

#endif  // VANTOREL_INFOBAR_INFOBAR_H_
