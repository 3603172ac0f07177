#ifndef VANTOREL_SOUND_QUEUE_H_
#define VANTOREL_SOUND_QUEUE_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The repeat filter for spoken alerts: the same line is not said again
// while it is still being said, and a pile-up of lines is cut short.
namespace vantorel::sound {

// Queue remembers the lines being said and until when. Admit may be
// called from any thread; it takes the queue's mutex.
class Queue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Queue(int max) : max_(max) {}

  // Admit decides whether a line is said now: an empty text, or one still
  // pending, is refused. Lines whose time has passed are forgotten first;
  // when max lines are still pending, all are forgotten and purge is true
  // (the speaker drops what it is saying). An admitted line stays pending
  // until now plus 300 ms a word plus 1 s, at most 15 s.
  struct Verdict {
    bool admitted = false;
    bool purge = false;
  };
  Verdict Admit(std::string_view text, Clock::time_point now);

 private:
  const int max_;
  std::mutex mu_;
  std::map<std::string, Clock::time_point, std::less<>> pending_;
};

}  // namespace vantorel::sound

#endif  // VANTOREL_SOUND_QUEUE_H_
