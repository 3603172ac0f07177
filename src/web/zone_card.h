#ifndef VANTOREL_WEB_ZONE_CARD_H_
#define VANTOREL_WEB_ZONE_CARD_H_

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json_record.h"
#include "models/encounter.h"
#include "triggers/faces.h"
#include "web/request.h"

// The zone guide card: the Live page's guide panel. It shows the guides
// that fit the zone the player is in, as text to read between pulls, with
// each boss section's pulls during this stay in the zone and whether the
// boss died. The stay lives in memory only.
namespace vantorel::web {

class Hub;
class RouteTable;

// ZoneCardPull is one fight against a section's boss.
struct ZoneCardPull {
  std::string Outcome;  // "kill", "wipe" or "reset"
  double Seconds = 0;
  std::string URL;  // the fight's page; empty when it wasn't saved
};

// ZoneCardSection is one "##" section of a guide that fits the zone's
// version and the player's class.
struct ZoneCardSection {
  std::string Name;
  std::string Tags;   // its tags as text ("[Heroic] [Priest]")
  std::string Notes;  // HTML
  bool Dead = false;  // a pull on it this stay was a kill
  bool Last = false;  // the stay's latest pull was on it
  std::vector<ZoneCardPull> Pulls;
};

// ZoneCardGuide is one guide for the zone.
struct ZoneCardGuide {
  std::string Title;
  std::string File;   // its name in the guides folder
  std::string URL;    // its page in the guide editor
  std::string Notes;  // HTML
  std::vector<ZoneCardSection> Sections;
};

// ZoneCardView is the card: GET /api/live/zone and the message "zone".
struct ZoneCardView {
  std::string Zone;                   // empty when unknown
  std::vector<ZoneCardGuide> Guides;  // in the trigger engine's file order
  std::string Editor = "/editor";
};

template <typename V, core::RecordOf<ZoneCardPull> R>
void JSONFields(V& v, R& r) {
  v("outcome", r.Outcome);
  v("seconds", r.Seconds);
  v("url", r.URL, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<ZoneCardSection> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("tags", r.Tags, core::Omit::kEmpty);
  v("notes", r.Notes, core::Omit::kEmpty);
  v("dead", r.Dead, core::Omit::kEmpty);
  v("last", r.Last, core::Omit::kEmpty);
  v("pulls", r.Pulls, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<ZoneCardGuide> R>
void JSONFields(V& v, R& r) {
  v("title", r.Title);
  v("file", r.File);
  v("url", r.URL);
  v("notes", r.Notes, core::Omit::kEmpty);
  v("sections", r.Sections);
}

template <typename V, core::RecordOf<ZoneCardView> R>
void JSONFields(V& v, R& r) {
  v("zone", r.Zone);
  v("guides", r.Guides);
  v("editor", r.Editor);
}

// guideNotes turns a guide's notes into HTML with the help pages' renderer,
// every picture taken out (notes come from other players; a picture would
// reach out to any address). Blank notes give "".
std::string guideNotes(std::string_view text);

// ZoneCardFamily keeps the stay and builds the card (web/zone_card.cpp).
// Threads: every method may be called from any task. Locks: stayMu_ guards
// the stay and is held only to change or copy it, never across a call into
// the tracker, the trigger engine or the hub; tasksMu_ guards the reload
// task alone.
class ZoneCardFamily {
 public:
  struct Deps {
    // The zone the player is in now; absent without a tracker.
    std::function<std::string()> Zone;
    // The trigger engine's faces; null without the engine.
    triggers::LiveAlerts* Alerts = nullptr;
    triggers::GuideFiles* Guides = nullptr;
    Hub* Push = nullptr;
  };

  explicit ZoneCardFamily(Deps deps) : deps_(std::move(deps)) {}
  ~ZoneCardFamily();
  ZoneCardFamily(const ZoneCardFamily&) = delete;
  ZoneCardFamily& operator=(const ZoneCardFamily&) = delete;

  // Register adds GET /api/live/zone.
  void Register(RouteTable& table) const;

  // enterZone starts a new stay when the zone differs from the stay's,
  // case ignored.
  void enterZone(std::string_view zone) const;
  // stayFought records a finished fight with named mobs in the stay's zone
  // and reports whether it did (at most 200 fights, the oldest dropped).
  bool stayFought(const models::Encounter& fight, std::string url) const;
  // zoneCardView builds the card for the zone the player is in now.
  ZoneCardView zoneCardView() const;
  // broadcastZone sends the card as "zone".
  void broadcastZone() const;
  // guidesLoaded sends the card from a task of its own: the trigger
  // engine tells of a reload on its own task, which must not wait.
  void guidesLoaded() const;

 private:
  struct StayFight {
    std::vector<std::string> mobs;
    std::string outcome;
    double seconds = 0;
    std::string url;
  };
  struct ZoneStay {
    std::string zone;
    std::vector<StayFight> fights;  // oldest first
  };

  void handleLiveZone(const Request& r, Response& w) const;
  std::string currentZone() const;

  const Deps deps_;
  mutable std::mutex stayMu_;
  mutable ZoneStay stay_;
  mutable std::mutex tasksMu_;
  mutable std::jthread reload_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ZONE_CARD_H_
