#ifndef VANTOREL_WEB_STORY_H_
#define VANTOREL_WEB_STORY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/encounter.h"
#include "story/combat.h"
#include "story/deaths.h"
#include "story/story.h"
#include "web/authoring.h"
#include "web/view.h"

// The Story view of a fight: its told story with every name linked to that
// name's own story, the deaths with their killing blows and recaps, and the
// helpers the encounter page's drill tables and the live story card share.
namespace vantorel::web {

// clock writes seconds as minutes and two-digit seconds, rounded to whole
// seconds (halves up), with "−" (U+2212) in front of a negative value that
// doesn't round to 0. Minutes are not folded into hours.
std::string clock(double seconds);
// recapBack writes seconds before a death: "0s", else "−" and n and "s".
std::string recapBack(int64_t seconds);
// storyURL is the Story view of a base page, following a name when it is
// not empty: base + "?c=<name>&view=story".
std::string storyURL(std::string_view base, std::string_view name);

// StoryPart is a piece of a story line: plain text, or a link to a name's
// own story when Name is set.
struct StoryPart {
  std::string Text;
  std::string Name;
  std::string URL;
  bool operator==(const StoryPart&) const = default;
};
// StoryLine is a line split into parts; its links load into Target.
struct StoryLine {
  std::vector<StoryPart> Parts;
  std::string Target;
};
// storyText splits a text at each occurrence of the names (longest first,
// case-sensitive; the earliest occurrence wins, and at one position the
// longer name), linking each to its story below the base. Target is
// "#encPane".
StoryLine storyText(std::string_view text, std::vector<std::string> names, std::string_view base);

// StoryEntryView is one timeline item.
struct StoryEntryView {
  story::Entry Entry;
  StoryLine Line;
  bool Counted = false;  // show the hit count (ability bursts)
};
StoryEntryView storyEntry(const story::Entry& e, std::string_view base);

// StoryDeath is one death told by itself.
struct StoryDeath {
  story::Death Death;
  std::string URL;        // the player's story
  std::string KillerURL;  // the killer's story; empty without a killer
  std::string BlowURL;    // the killing swing in the player's incoming damage
  story::Recap Recap;
};
// StoryWipe is the scripted deaths of a wipe told as one.
struct StoryWipe {
  double T = 0;
  std::vector<StoryPart> Players;
  std::vector<StoryPart> Killers;  // distinct, in order of first appearance
};
struct StoryDeaths {
  std::vector<StoryDeath> Deaths;
  std::optional<StoryWipe> Wipe;
};
// storyDeaths tells the deaths of a fight below a base page; with a name,
// only that player's deaths, each by itself.
StoryDeaths storyDeaths(const models::Encounter& fight, std::string_view base, std::string_view name);

// The drill tables' killing blows, all only for the category
// "incoming-damage".
std::vector<story::Death> killingBlows(const models::Encounter& fight, std::string_view player,
                                       std::string_view category);
// killingAbilities maps each killing blow's ability to its tooltip.
std::map<std::string, std::string> killingAbilities(const models::Encounter& fight, std::string_view player,
                                                    std::string_view category);
// SwingMark is a killing swing's tooltip and the link to the player's story.
struct SwingMark {
  std::string Tooltip;
  std::string URL;
};
using SwingMarker = std::function<std::optional<SwingMark>(const models::Event&)>;
// killingSwings gives, when the player has killing blows, the marker of
// the swing table's rows; empty otherwise.
SwingMarker killingSwings(const models::Encounter& fight, std::string_view player, std::string_view base,
                          std::string_view category);

// FightStoryView is what the template "story" shows.
struct FightStoryView {
  std::shared_ptr<const story::Story> Story;
  std::string Base;
  std::string ParseURL;
  std::string Name;
  std::vector<story::Entry> Entries;
  std::optional<story::Mob> Mob;
  std::optional<story::Combat> Combat;
  std::vector<StoryDeath> Deaths;
  std::optional<StoryWipe> Wipe;
  std::string Why;
  std::string LogPath;
  std::string LogName;
  StoryView Offers;
};

// The Why of a fight saved without the mobs' own lines.
inline constexpr std::string_view kOldFightWhy =
    "This fight was saved by an older version, which didn't keep the mobs' own lines: import its log again to fill "
    "them in.";

// The template views. Every outside text goes in as a field, escaped by
// the templates.
View storyPageView(const FightStoryView& s);
View storyEntryData(const StoryEntryView& e);
View storyOutcomeData(const story::Outcome& o);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_STORY_H_
