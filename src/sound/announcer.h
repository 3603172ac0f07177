#ifndef VANTOREL_SOUND_ANNOUNCER_H_
#define VANTOREL_SOUND_ANNOUNCER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sound/queue.h"

// Where alerts are heard: an alert's tone and its spoken call-out.
namespace vantorel::sound {

// Announcer plays an alert's tone by name and says its call-out through
// the repeat filter (Queue, four lines). The program has no player of its
// own in this build, so both go to Out: the dashboard's speaker tab. With
// no Out, or no page open to take it, an alert is not heard.
//
// Threads: any thread. Say takes the filter's lock; Out is called with no
// lock held.
class Announcer {
 public:
  struct Out {
    std::function<void(std::string_view tone)> Play;
    // cancel: the speaker first drops what it is still saying.
    std::function<void(std::string_view text, bool cancel)> Say;
  };

  // tones are the names Play plays; any other name is not heard.
  Announcer(std::vector<std::string> tones, Out out);

  void Play(std::string_view tone) const;
  // Say says a call-out unless the filter refuses it (an empty text, or
  // one still being said).
  void Say(std::string_view text);

 private:
  const std::vector<std::string> tones_;
  const Out out_;
  Queue speech_{4};
};

}  // namespace vantorel::sound

#endif  // VANTOREL_SOUND_ANNOUNCER_H_
