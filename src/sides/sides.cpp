#include "sides/sides.h"

#include "core/re.h"
#include "core/strings.h"
#include "models/naming.h"

namespace vantorel::sides {

namespace {

constexpr std::string_view kYou = "YOU";
constexpr std::string_view kUnknown = "Unknown";
constexpr size_t kMaxRoster = 24;  // a full raid

// The game's link to a player character: "\aPC", an id, the name, a colon.
constexpr std::string_view kLinkMarker = "\\aPC ";

const core::Regex& linkPattern() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\\aPC -?\d+ ([^:\\]+):)re");
  return re;
}

}  // namespace

Sides::Sides() { Forget(); }

Sides New() { return Sides(); }

void Sides::Forget() {
  allies_.clear();
  enemies_.clear();
  proven_.clear();
  allies_.emplace(kYou);
  proven_.emplace(kYou);
  roster_ = RosterState{};
}

void Sides::Seed(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (!n.empty()) allies_.insert(n);
  }
}

std::string Sides::PetOwner(std::string_view name) const {
  return models::PetOwner(name, [this](std::string_view owner) { return Ally(owner); });
}

bool Sides::Ours(std::string_view name) const { return Ally(name) || !PetOwner(name).empty(); }

std::vector<std::string> Sides::Prove(const std::vector<std::string>& names) {
  std::vector<std::string> accepted;
  for (const std::string& n : names) {
    if (n.empty() || n == kUnknown) continue;
    accepted.push_back(n);
    allies_.insert(n);
    enemies_.erase(n);
    if (proven_.insert(n).second && OnProof && n != kYou) OnProof(n);
  }
  return accepted;
}

std::vector<std::string> LinkedPlayers(std::string_view raw_line) {
  std::vector<std::string> names;
  if (raw_line.find(kLinkMarker) == std::string_view::npos) return names;
  for (const core::RegexMatch& m : linkPattern().FindAll(raw_line)) {
    names.emplace_back(core::TrimSpace(m.Group(1)));
  }
  return names;
}

std::vector<std::string> Sides::Line(std::string_view raw_line) { return Prove(LinkedPlayers(raw_line)); }

std::vector<std::string> Sides::Roster(const models::CombatEvent& e, std::string_view character) {
  return Prove(rosterNames(e, character));
}

std::vector<std::string> Sides::rosterNames(const models::CombatEvent& e, std::string_view character) {
  using models::EventType;
  const std::string user(character.empty() ? kYou : character);
  auto isUser = [character](std::string_view n) {
    return core::EqualFold(n, character) || core::EqualFold(n, kYou);
  };
  switch (e.Type) {
    case EventType::WhoGroupStart: {
      roster_.capturing = true;
      roster_.solo = false;
      models::GroupRosterMember me;
      me.Name = user;
      me.CombatName = user;
      me.IsUser = true;
      roster_.members.assign(1, std::move(me));
      return {user};
    }
    case EventType::WhoGroupMember: {
      if (!roster_.capturing || !e.WhoMember) return {};
      const models::GroupRosterMember& m = *e.WhoMember;
      if (isUser(m.Name) || isUser(m.CombatName)) return {};
      if (roster_.members.size() >= kMaxRoster) return {};
      for (const models::GroupRosterMember& have : roster_.members) {
        if (core::EqualFold(have.Name, m.Name)) return {};
        if (!m.CombatName.empty() && core::EqualFold(have.CombatName, m.CombatName)) return {};
      }
      roster_.members.push_back(m);
      return {m.Name};
    }
    case EventType::WhoGroupEnd:
      roster_.capturing = false;
      return {};
    case EventType::WhoSolo:
      roster_.solo = true;
      return {user};
    case EventType::GroupJoin:
      if (roster_.solo) roster_ = RosterState{};
      return {};
    case EventType::GroupDisband:
      roster_ = RosterState{};
      return {};
    default:
      return {};
  }
}

void Sides::adoptPet(const std::string& name) {
  if (!Ally(name) && Ours(name)) allies_.insert(name);
}

void Sides::Observe(const models::CombatEvent& e) {
  if (e.Source.empty() || e.Target.empty() || e.Source == kUnknown) return;
  adoptPet(e.Source);
  adoptPet(e.Target);

  using models::SwingType;
  const bool srcAlly = Ally(e.Source);
  const bool tgtAlly = Ally(e.Target);
  switch (e.Swing) {
    case SwingType::AutoAttack:
    case SwingType::Ability:
    case SwingType::PowerDrain:
    case SwingType::Threat:
      if (srcAlly && tgtAlly) return;
      if (srcAlly) {
        enemies_.insert(e.Target);
      } else if (Enemy(e.Target) && !tgtAlly) {
        allies_.insert(e.Source);  // it fights our enemy
      } else if (tgtAlly) {
        enemies_.insert(e.Source);
      } else if (Enemy(e.Source) && e.Swing != SwingType::Threat) {
        allies_.insert(e.Target);  // an enemy's victim is on our side
      }
      return;
    case SwingType::Heal:
    case SwingType::PowerReplenish:
      if (srcAlly) allies_.insert(e.Target);
      return;
    default:
      return;
  }
}

}  // namespace vantorel::sides
