#include "timeline/world.h"

#include <chrono>

#include "classes/spells.h"
#include "core/re.h"
#include "core/strings.h"
#include "timeline/class_words.h"
#include "timeline/line_text.h"

namespace vantorel::timeline::internal {

namespace {

using namespace std::chrono_literals;
using models::EventType;

constexpr core::Duration kSpellMemory = 600s;

const core::Regex& whoGroupHead() {
  static const core::Regex re = core::Regex::MustCompile(R"re((?i)^/whogroup search results)re");
  return re;
}
const core::Regex& whoRaidHead() {
  static const core::Regex re = core::Regex::MustCompile(R"re((?i)^/whoraid search results)re");
  return re;
}

}  // namespace

void World::observe(std::string_view me, core::Time at, Text& txt,
                    std::span<const models::CombatEvent* const> events) {
  const std::string_view msg = txt.msg();
  if (!msg.empty() && msg[0] == '/') {
    if (whoGroupHead().Match(msg)) {
      group.clear();
      capture = Capture::Group;
    } else if (whoRaidHead().Match(msg)) {
      raid.clear();
      capture = Capture::Raid;
    }
  }
  // Raid chat only: group chat and the player's own chat add nobody.
  if (const Chat& chat = txt.chat(); chat.raid && !chat.you) join(raid, chat.speaker);

  bool newSpell = false;
  for (const models::CombatEvent* e : events) {
    switch (e->Type) {
      case EventType::Damage:
      case EventType::PowerDrain:
      case EventType::Miss:
        // Another blow in the second of the last changes nothing: most
        // lines of a fight are such, and skip the comparison of names.
        if (lastCombat == at && !at.IsZero()) break;
        if (!e->Source.empty() && !e->Target.empty() && !equalFold(e->Source, e->Target)) {
          if (lastCombat.IsZero() || at - lastCombat > kFightGap) {
            fightStart = at;
            spells.clear();
            spellGuess_.reset();
          }
          lastCombat = at;
        }
        break;
      case EventType::WhoGroupMember:
        if (e->WhoMember && capture != Capture::None) {
          const std::string_view name = e->WhoMember->CombatName.empty() ? std::string_view(e->Source)
                                                                          : std::string_view(e->WhoMember->CombatName);
          join(capture == Capture::Group ? group : raid, name);
          if (!me.empty() && equalFold(name, me)) {
            if (auto g = classByName(e->WhoMember->Class)) {
              class_ = *g;
              classFrom = "who";
              ++classSets;
            }
          }
        }
        break;
      case EventType::WhoGroupEnd:
        capture = Capture::None;
        break;
      case EventType::GroupDisband:
        group.clear();
        raid.clear();
        // A listing under way fills the forgotten sets, so nothing.
        capture = Capture::None;
        break;
      default:
        break;
    }
    if (!e->Ability.empty() && !me.empty() && equalFold(e->Source, me)) {
      if (auto it = spells.find(e->Ability); it != spells.end()) {
        it->second = at;
      } else {
        spells.emplace(e->Ability, at);
        newSpell = true;
        // Only spells of a known class bear on the guess.
        if (spellGuess_ && classes::LookupSpell(e->Ability) != 0) spellGuess_.reset();
      }
    }
  }
  if (!newSpell) return;

  for (auto it = spells.begin(); it != spells.end();) {
    if (at - it->second > kSpellMemory) {
      if (spellGuess_ && classes::LookupSpell(it->first) != 0) spellGuess_.reset();
      it = spells.erase(it);
    } else {
      ++it;
    }
  }
  // The guess is worked out again only when the spells it rests on
  // changed; either way a new spell sets it again, over a class that came
  // from elsewhere since.
  if (!spellGuess_) {
    classes::CasterSpells mine;
    auto& set = mine[std::string(me)];
    for (const auto& [spell, last] : spells) set.insert(spell);
    const auto guesses = classes::Detect(mine);
    const auto g = guesses.find(me);
    spellGuess_ = g != guesses.end() ? g->second : classes::Guess{};
  }
  if (!spellGuess_->Class.empty()) {
    class_ = *spellGuess_;
    classFrom = "spells";
    ++classSets;
  }
}

bool World::inFight(core::Time at) const { return !lastCombat.IsZero() && at - lastCombat <= kFightGap; }

bool World::classAllows(std::span<const std::string> words) const {
  if (words.empty()) return true;
  if (class_.Name.empty()) return false;
  for (const std::string& w : words) {
    if (classFits(class_, w)) return true;
  }
  return false;
}

bool World::inGroup(std::string_view me, std::string_view name) const {
  if (!me.empty() && equalFold(name, me)) return true;
  return group.contains(lowered(name));
}

bool World::inRaid(std::string_view me, std::string_view name) const {
  return inGroup(me, name) || raid.contains(lowered(name));
}

void World::join(std::unordered_set<std::string>& set, std::string_view name) {
  // Most lines repeat a name already held: look it up in a kept buffer,
  // and copy it only when it is new.
  lowerText(name, lowerBuf_);
  if (!set.contains(lowerBuf_)) set.insert(lowerBuf_);
}

const std::string& World::lowered(std::string_view name) const {
  lowerText(name, lowerBuf_);
  return lowerBuf_;
}

}  // namespace vantorel::timeline::internal
