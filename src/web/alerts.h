#ifndef VANTOREL_WEB_ALERTS_H_
#define VANTOREL_WEB_ALERTS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_record.h"
#include "sound/announcer.h"
#include "sound/player.h"
#include "web/pages.h"

// Where alerts play: the settings of the "Spoken alerts" form and the
// messages that carry sounds and call-outs to the tab that speaks.
namespace vantorel::web {

// The speech rate's range, and what the settings hold without a choice.
inline constexpr int64_t kMinRate = -5;
inline constexpr int64_t kMaxRate = 10;
inline constexpr int64_t kDefaultRate = 2;
inline constexpr int64_t kDefaultVolume = 100;

// AlertsView is the data of the form "alerts_settings".
struct AlertsView {
  bool App = false;        // the program plays alerts itself
  bool Supported = false;  // the program's own player reached a sound server
  int64_t Volume = kDefaultVolume;
  int64_t Rate = kDefaultRate;
  int64_t MinRate = kMinRate;
  int64_t MaxRate = kMaxRate;
  bool Saved = false;
  std::string Error;
};

// SayMessage is the data of "say": a call-out for the speaker tab, which
// first drops what it is still saying when Cancel is set.
struct SayMessage {
  std::string Text;
  bool Cancel = false;
};

template <typename V, core::RecordOf<SayMessage> R>
void JSONFields(V& v, R& r) {
  v("text", r.Text);
  v("cancel", r.Cancel, core::Omit::kEmpty);
}

// PlayMessage is the data of "play": one alert tone by name.
struct PlayMessage {
  std::string Sound;
};

template <typename V, core::RecordOf<PlayMessage> R>
void JSONFields(V& v, R& r) {
  v("sound", r.Sound);
}

// alertsFormView is what the form "alerts_settings" reads.
View alertsFormView(const AlertsView& a);

class Hub;

// TellPlay and TellSay hand the speaker tab one tone ("play") and one
// call-out ("say"); with no page open they are lost.
void TellPlay(Hub& hub, std::string_view tone);
void TellSay(Hub& hub, std::string_view text, bool cancel);

// AlertRoute takes the alert voice's tones and call-outs where alerts
// play: to the program's own player while in-app play is on, else to the
// speaker tab. In-app play needs a player whose sound output reached a
// sound server at start; without one, alerts stay with the browser and
// none is lost in silence.
//
// Threads: any; the in-app switch is an atomic.
class AlertRoute {
 public:
  // player may be null: the program has no player of its own.
  AlertRoute(std::shared_ptr<Hub> hub, std::shared_ptr<sound::Player> player)
      : hub_(std::move(hub)), player_(std::move(player)) {}

  // Supported tells whether in-app play can be offered.
  bool Supported() const { return player_ != nullptr && player_->Audible(); }
  // Set puts the alert settings in force: in-app play (only when
  // Supported), and the player's volume and speech rate.
  void Set(bool inApp, int64_t volume, int64_t rate);
  bool InApp() const { return inApp_.load(); }

  // Play plays a tone; Say says a call-out the repeat filter admitted,
  // first stopping what is said when purge is set.
  void Play(std::string_view tone) const;
  void Say(std::string_view text, bool purge) const;
  // Out is the route as the alert voice's output; it keeps the route.
  static sound::Announcer::Out Out(std::shared_ptr<const AlertRoute> route);

 private:
  const std::shared_ptr<Hub> hub_;
  const std::shared_ptr<sound::Player> player_;
  std::atomic<bool> inApp_{false};
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ALERTS_H_
