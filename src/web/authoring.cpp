/*
 * Works out what the dashboard offers beside a story line or an ability when a trigger is to be
 * made from it. Guide blocks are gathered once into StoryOffers, and StoryView::Offer then checks
 * each row against them, naming the section that catches it or giving the address for a new
 * trigger. The remaining functions turn a story template into a pattern and a name, and measure
 * how often an ability is used.
 */
#include "web/authoring.h"

#include <algorithm>
#include <vector>

#include "core/strings.h"
#include "models/ledger.h"
#include "story/story.h"
#include "timeline/card.h"
#include "timeline/caught_by.h"
#include "timeline/guide.h"
#include "triggers/faces.h"
#include "web/funcs.h"
#include "web/panels_family.h"
#include "web/server.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kSomeone = "‹someone›";

// sectionName is how an offer names a section: its name without a final
// "(off)", trimmed.
std::string sectionName(std::string_view name) {
  name = core::TrimSpace(name);
  // The 5 is the length of "(off)". The second trim takes the space before it, so " Adds (off) "
  // becomes "Adds".
  if (name.ends_with("(off)")) name = core::TrimSpace(name.substr(0, name.size() - 5));
  return std::string(name);
}

// numbered writes a piece of a template as a pattern: "#" matches a
// number, the rest itself.
void numbered(std::string& out, std::string_view piece) {
  bool first = true;
  // Only the parts between the marks are quoted; quoting the whole piece afterwards would break
  // the number pattern.
  for (std::string_view part : core::Split(piece, "#")) {
    if (!first) out += R"re([\d,.]+)re";
    first = false;
    out += core::QuoteMeta(part);
  }
}

}  // namespace

StoryOffers newStoryOffers(triggers::GuideFiles* engine, bool make) {
  StoryOffers offers;
  offers.make = make;
  // make is already set, so a view without an engine can still offer to make a trigger.
  if (engine == nullptr) return offers;
  for (const triggers::TimelineFile& file : engine->TimelineFiles()) {
    if (file.Guide == nullptr || !file.Err.empty() || file.Guide->Off()) continue;
    for (const timeline::Section& s : file.Guide->Sections) {
      if (s.Off()) continue;
      for (const auto& block : s.Timelines) {
        offers.blocks.push_back(block);
        // Keyed by the block's address, which is what CaughtBy hands back in Offer.
        offers.section[block.get()] = sectionName(s.Name);
      }
    }
  }
  return offers;
}

StoryOffer StoryView::Offer(const story::Row& row) const {
  if (!has_ || row.Template.empty() || raidAnswer(row.Template)) return {};
  if (row.Kind != "says" && row.Kind != "control" && row.Kind != "warning") return {};
  // The sample is tested, not the template with its placeholders. This comes before the make
  // check, so a caught row names its section even where no trigger may be made.
  if (const timeline::Timeline* by = timeline::CaughtBy(offers_.blocks, row.Sample); by != nullptr) {
    auto it = offers_.section.find(by);
    return {.URL = "", .Caught = it != offers_.section.end() ? it->second : std::string()};
  }
  if (!offers_.make) return {};
  // Escaping is needed because a plain "#" in the template would end the query.
  return {.URL = Base + "/maketrigger?t=" + QueryEscape(row.Template), .Caught = ""};
}

bool raidAnswer(std::string_view tmpl) {
  return tmpl.starts_with(kSomeone) || core::Contains(tmpl, "from ‹someone› by ‹someone›") ||
         core::Contains(tmpl, " relieves ") || core::Contains(tmpl, " dispels ");
}

std::string rowPattern(std::string_view tmpl) {
  std::string out;
  size_t n = 0;
  for (std::string_view piece : core::Split(tmpl, kSomeone)) {
    // A placeholder stands before every piece but the first. A template that starts with one has
    // an empty first piece, so the group still comes out first.
    if (n == 1) out += R"re((?<player>\w+))re";
    if (n > 1) out += R"re(\w+)re";
    ++n;
    numbered(out, piece);
  }
  return out;
}

std::string rowName(std::string_view tmpl) {
  std::string name = core::ReplaceAll(tmpl, kSomeone, "someone");
  name = core::ReplaceAll(name, "#", "N");
  name = core::ReplaceAll(name, "\"", "'");
  const std::vector<std::string_view> words = core::Fields(name);
  if (words.size() <= 8) return name;
  return core::Join(std::vector<std::string_view>(words.begin(), words.begin() + 8), " ") + "…";
}

AbilityUses abilityUses(const models::Ledger& events, std::string_view combatant, std::string_view ability) {
  std::vector<core::Time> times;
  for (const models::EventView& e : events.Views()) {
    if (e.Swing == models::SwingType::None || !core::EqualFold(e.Ability, ability)) continue;
    if (!combatant.empty() && !core::EqualFold(e.Source, combatant)) continue;
    times.push_back(e.Timestamp);
  }
  std::sort(times.begin(), times.end());
  // A use that hits several times, or ticks, counts once.
  std::vector<core::Time> uses;
  for (core::Time t : times) {
    // Measured from the last use counted, not the last hit: hits at 0, 1, 2 and 3 s give uses at 0
    // and 2. Exactly 1.5 s is still the same use.
    if (uses.empty() || t.Sub(uses.back()) > std::chrono::milliseconds(1500)) uses.push_back(t);
  }
  AbilityUses out{.Count = static_cast<int64_t>(uses.size()), .Gap = 0};
  if (uses.size() < 2) return out;
  std::vector<double> gaps;
  for (size_t i = 1; i < uses.size(); ++i) gaps.push_back(core::Seconds(uses[i].Sub(uses[i - 1])));
  std::sort(gaps.begin(), gaps.end());
  // Gaps of 10, 12, 30 and 40 s give index 2, so 30.
  out.Gap = gaps[gaps.size() / 2];
  return out;
}

}  // namespace vantorel::web
