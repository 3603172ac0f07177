/*
 * Builds the guide card for the zone the player is in and keeps the fights of the present stay;
 * the two meet in zoneCardView. Finished fights come in through stayFought, which starts a new
 * stay first when the zone has changed. zoneCardView picks the guides that fit, then replays the
 * stay's fights over them to hang a pull on the section of its boss. The same card goes out as the
 * answer to the GET route and as the hub's "zone" message, at once or from the reload task.
 */
#include "web/zone_card.h"

#include <optional>
#include <utility>

#include "core/re.h"
#include "core/strings.h"
#include "help/help.h"
#include "story/mobs.h"
#include "timeline/guide.h"
#include "timeline/tags.h"
#include "web/funcs.h"
#include "web/hub.h"
#include "web/routes.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

constexpr size_t kMaxStay = 200;
constexpr std::string_view kUnknownZone = "Unknown Zone";

// lastName is a path's last element without its extension.
std::string lastName(std::string_view path) {
  // A name whose only dot comes first keeps it: "zones/sunset.md" gives "sunset", but ".md" stays
  // ".md".
  if (const size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos) path = path.substr(slash + 1);
  if (const size_t dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

}  // namespace

std::string guideNotes(std::string_view text) {
  if (core::TrimSpace(text).empty()) return "";
  auto html = help::Markdown(text);
  if (!html) return htmlEscape(text);
  static const core::Regex img = core::Regex::MustCompile(R"re(<img\b[^>]*>)re");
  return img.ReplaceAll(*html, "");
}

ZoneCardFamily::~ZoneCardFamily() {
  std::lock_guard lock(tasksMu_);
  // The task uses this object, so assigning an empty jthread joins it here, before any member is
  // destroyed.
  reload_ = std::jthread();
}

void ZoneCardFamily::Register(RouteTable& table) const {
  table.Add("GET", "/api/live/zone", "handleLiveZone", this, &ZoneCardFamily::handleLiveZone);
}

void ZoneCardFamily::handleLiveZone(const Request&, Response& w) const { writeJSON(w, zoneCardView()); }

std::string ZoneCardFamily::currentZone() const { return deps_.Zone ? deps_.Zone() : std::string(); }

void ZoneCardFamily::enterZone(std::string_view zone) const {
  std::lock_guard lock(stayMu_);
  if (core::EqualFold(stay_.zone, zone)) return;
  stay_.zone = std::string(zone);
  stay_.fights.clear();
}

bool ZoneCardFamily::stayFought(const models::Encounter& fight, std::string url) const {
  std::vector<std::string> mobs = fight.NamedMobs();
  if (mobs.empty()) return false;
  enterZone(currentZone());
  StayFight f{std::move(mobs), story::OutcomeOf(fight).Kind, fight.Duration(), std::move(url)};
  std::lock_guard lock(stayMu_);
  // A fight that ends after the player has moved on carries the old zone and is turned away here,
  // as the stay by now is the new zone's.
  if (!core::EqualFold(stay_.zone, fight.Zone)) return false;
  stay_.fights.push_back(std::move(f));
  while (stay_.fights.size() > kMaxStay) stay_.fights.erase(stay_.fights.begin());
  return true;
}

ZoneCardView ZoneCardFamily::zoneCardView() const {
  std::string zone = currentZone();
  // Runs before the unknown zone is blanked, so losing the zone also ends the stay.
  enterZone(zone);
  if (zone == kUnknownZone) zone.clear();
  ZoneCardView card;
  card.Zone = zone;
  if (deps_.Guides == nullptr || zone.empty()) return card;

  const std::string version = timeline::SplitZone(zone).Version;
  const std::string cls = deps_.Alerts != nullptr ? deps_.Alerts->YourClass().Class : std::string();
  // For each kept guide, its parsed guide and, per card section, the
  // guide's section index.
  struct Kept {
    std::shared_ptr<const timeline::Guide> guide;
    std::vector<int64_t> sections;
  };
  std::vector<Kept> kept;
  for (const triggers::TimelineFile& f : deps_.Guides->TimelineFiles()) {
    if (f.Guide == nullptr || !f.Err.empty() || f.Guide->Off() || !f.Guide->ForZone(zone)) continue;
    const timeline::Guide& g = *f.Guide;
    ZoneCardGuide entry;
    entry.File = f.Name;
    entry.URL = f.Name.empty() ? std::string("/editor") : "/editor?file=" + QueryEscape(f.Name);
    entry.Title = !g.Title.empty() ? g.Title : lastName(f.Name);
    entry.Notes = guideNotes(g.Info);
    Kept k{f.Guide, {}};
    for (size_t i = 0; i < g.Sections.size(); ++i) {
      const timeline::Section& s = g.Sections[i];
      if (!s.Tags.FitsZone(version) || !s.Tags.FitsClass(cls)) continue;
      entry.Sections.push_back(ZoneCardSection{.Name = s.Name, .Tags = s.Tags.String(), .Notes = guideNotes(s.Info)});
      // Keeps the guide's own index beside the card's position: with sections 0 and 4 fitting,
      // sections is {0, 4}, and a boss found at index 4 lands on card section 1.
      k.sections.push_back(static_cast<int64_t>(i));
    }
    if (entry.Notes.empty() && entry.Sections.empty()) continue;
    // card.Guides and kept grow together, so one index serves both; the skip above must come
    // before either push.
    card.Guides.push_back(std::move(entry));
    kept.push_back(std::move(k));
  }

  std::vector<StayFight> fights;
  {
    std::lock_guard lock(stayMu_);
    fights = stay_.fights;
  }
  ZoneCardSection* last = nullptr;
  for (const StayFight& f : fights) {
    for (size_t gi = 0; gi < kept.size(); ++gi) {
      const timeline::FoundBoss found = kept[gi].guide->FindBoss(f.mobs, version);
      if (found.Kind != 2) continue;
      const std::vector<int64_t>& on = kept[gi].sections;
      const auto at = std::find(on.begin(), on.end(), found.Index);
      if (at == on.end()) continue;
      ZoneCardSection& s = card.Guides[gi].Sections[static_cast<size_t>(at - on.begin())];
      s.Pulls.push_back(ZoneCardPull{f.outcome, f.seconds, f.url});
      s.Dead = s.Dead || f.outcome == "kill";
      last = &s;
      // The first guide in card order that shows the boss takes the pull, so it is not counted in
      // two guides.
      break;
    }
  }
  // A later fight that matched no section leaves the mark on the last one that did.
  if (last != nullptr) last->Last = true;
  return card;
}

void ZoneCardFamily::broadcastZone() const {
  if (deps_.Push != nullptr) deps_.Push->Broadcast("zone", zoneCardView());
}

void ZoneCardFamily::guidesLoaded() const {
  std::lock_guard lock(tasksMu_);
  // The task before has long sent its card; replacing it joins it.
  reload_ = std::jthread([this] { broadcastZone(); });
}

}  // namespace vantorel::web
