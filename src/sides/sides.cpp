#include "sides/sides.h"

#include "core/strings.h"
#include "models/naming.h"

namespace vantorel::sides {

namespace {

constexpr std::string_view kYou = "YOU";
constexpr std::string_view kUnknown = "Unknown";
constexpr size_t kMaxRoster = 24;  // a full raid

// The game's link to a player character: "\aPC", an id, the name, a colon.
constexpr std::string_view kLinkMarker = "\\aPC ";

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
  ++changes_;
}

void Sides::Seed(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (!n.empty() && allies_.insert(n).second) ++changes_;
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
    if (allies_.insert(n).second) ++changes_;
    if (enemies_.erase(n) > 0) ++changes_;
    if (!proven_.insert(n).second) continue;
    ++changes_;
    if (OnProof && n != kYou) OnProof(n);
  }
  return accepted;
}

std::vector<std::string> LinkedPlayers(std::string_view raw_line) {
  // Read by hand, as it is on the road of every chat line: the marker, an
  // optional '-', digits, a blank, then the name, which runs to a ':' and
  // holds no backslash. A link that breaks off is skipped.
  std::vector<std::string> names;
  const size_t n = raw_line.size();
  size_t from = 0;
  while (true) {
    const size_t at = raw_line.find(kLinkMarker, from);
    if (at == std::string_view::npos) break;
    from = at + 1;
    size_t i = at + kLinkMarker.size();
    if (i < n && raw_line[i] == '-') ++i;
    const size_t digits = i;
    while (i < n && raw_line[i] >= '0' && raw_line[i] <= '9') ++i;
    if (i == digits || i >= n || raw_line[i] != ' ') continue;
    const size_t name = i + 1;
    // A plain walk: find_first_of tests each byte against the set by a
    // call of its own.
    size_t stop = name;
    while (stop < n && raw_line[stop] != ':' && raw_line[stop] != '\\') ++stop;
    if (stop == n || stop == name || raw_line[stop] != ':') continue;
    names.emplace_back(core::TrimSpace(raw_line.substr(name, stop - name)));
    from = stop + 1;
  }
  return names;
}

std::vector<std::string> Sides::Line(std::string_view raw_line) { return Prove(LinkedPlayers(raw_line)); }

std::vector<std::string> Sides::Roster(const models::CombatEvent& e, std::string_view character) {
  return Prove(RosterNames(e, character));
}

std::vector<std::string> Sides::RosterNames(const models::CombatEvent& e, std::string_view character) {
  using models::EventType;
  const std::string user(character.empty() ? kYou : character);
  auto is_user = [character](std::string_view n) {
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
      if (is_user(m.Name) || is_user(m.CombatName)) return {};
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

bool Sides::AdoptPet(const std::string& name) {
  if (Ally(name)) return true;
  if (PetOwner(name).empty()) return false;
  allies_.insert(name);
  ++changes_;
  return true;
}

void Sides::Observe(const models::CombatEvent& e, const Seen& src, const Seen& tgt) {
  // Follows Observe below step by step, and hands the event to it as soon
  // as a step would change something.
  if (e.Source.empty() || e.Target.empty() || e.Source == kUnknown) return;
  // A pet of an ally not yet adopted is the change of AdoptPet.
  if ((src.ours && !src.ally) || (tgt.ours && !tgt.ally)) return Observe(e);
  using models::SwingType;
  bool quiet = true;
  switch (e.Swing) {
    case SwingType::AutoAttack:
    case SwingType::Ability:
    case SwingType::PowerDrain:
    case SwingType::Threat:
      if (src.ally && tgt.ally) break;
      if (src.ally) {
        quiet = tgt.enemy;
      } else if (tgt.enemy && !tgt.ally) {
        quiet = false;  // the source joins us (it is no ally yet)
      } else if (tgt.ally) {
        quiet = src.enemy;
      } else {
        quiet = !(src.enemy && e.Swing != SwingType::Threat);  // else the target joins us
      }
      break;
    case SwingType::Heal:
    case SwingType::PowerReplenish:
      quiet = !src.ally || tgt.ally;
      break;
    default:
      break;
  }
  if (!quiet) Observe(e);
}

void Sides::Observe(const models::CombatEvent& e) {
  if (e.Source.empty() || e.Target.empty() || e.Source == kUnknown) return;
  // Adopting the target's pet cannot change the source's side.
  const bool src_ally = AdoptPet(e.Source);
  const bool tgt_ally = AdoptPet(e.Target);

  using models::SwingType;
  auto learn = [this](NameSet& set, const std::string& name) {
    if (set.insert(name).second) ++changes_;
  };
  switch (e.Swing) {
    case SwingType::AutoAttack:
    case SwingType::Ability:
    case SwingType::PowerDrain:
    case SwingType::Threat:
      if (src_ally && tgt_ally) return;
      if (src_ally) {
        learn(enemies_, e.Target);
      } else if (Enemy(e.Target) && !tgt_ally) {
        learn(allies_, e.Source);  // it fights our enemy
      } else if (tgt_ally) {
        learn(enemies_, e.Source);
      } else if (Enemy(e.Source) && e.Swing != SwingType::Threat) {
        learn(allies_, e.Target);  // an enemy's victim is on our side
      }
      return;
    case SwingType::Heal:
    case SwingType::PowerReplenish:
      if (src_ally) learn(allies_, e.Target);
      return;
    default:
      return;
  }
}

}  // namespace vantorel::sides
