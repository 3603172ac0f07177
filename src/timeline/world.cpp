#include "timeline/world.h"

#include <chrono>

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
// Raid chat only: group chat and the player's own chat add nobody.
const core::Regex& raidChat() {
  static const core::Regex re = core::Regex::MustCompile(
      R"re(^(?:\\aPC -?\d+ (\w+):\w+\\/a says|(You) say) to the raid party, "(.*)"\s*$)re");
  return re;
}

std::string lowered(std::string_view s) {
  std::string out;
  lowerText(s, out);
  return out;
}

}  // namespace

void World::observe(std::string_view me, core::Time at, std::string_view msg,
                    std::span<const models::CombatEvent* const> events) {
  if (!msg.empty() && msg[0] == '/') {
    if (whoGroupHead().Match(msg)) {
      group.clear();
      capture = Capture::Group;
    } else if (whoRaidHead().Match(msg)) {
      raid.clear();
      capture = Capture::Raid;
    }
  }
  if (contains(msg, " to the raid party, \"")) {
    if (auto m = raidChat().FindSubmatch(msg); m && !m->Group(1).empty()) raid.insert(lowered(m->Group(1)));
  }

  bool newSpell = false;
  for (const models::CombatEvent* e : events) {
    switch (e->Type) {
      case EventType::Damage:
      case EventType::PowerDrain:
      case EventType::Miss:
        if (!e->Source.empty() && !e->Target.empty() && !equalFold(e->Source, e->Target)) {
          if (lastCombat.IsZero() || at - lastCombat > kFightGap) {
            fightStart = at;
            spells.clear();
          }
          lastCombat = at;
        }
        break;
      case EventType::WhoGroupMember:
        if (e->WhoMember && capture != Capture::None) {
          const std::string_view name = e->WhoMember->CombatName.empty() ? std::string_view(e->Source)
                                                                          : std::string_view(e->WhoMember->CombatName);
          (capture == Capture::Group ? group : raid).insert(lowered(name));
          if (!me.empty() && equalFold(name, me)) {
            if (auto g = classByName(e->WhoMember->Class)) {
              class_ = *g;
              classFrom = "who";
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
      auto [it, added] = spells.insert_or_assign(e->Ability, at);
      newSpell = newSpell || added;
    }
  }
  if (!newSpell) return;

  classes::CasterSpells mine;
  auto& set = mine[std::string(me)];
  for (auto it = spells.begin(); it != spells.end();) {
    if (at - it->second > kSpellMemory) {
      it = spells.erase(it);
    } else {
      set.insert(it->first);
      ++it;
    }
  }
  const auto guesses = classes::Detect(mine);
  if (auto g = guesses.find(me); g != guesses.end() && !g->second.Class.empty()) {
    class_ = g->second;
    classFrom = "spells";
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

}  // namespace vantorel::timeline::internal
