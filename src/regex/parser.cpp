#include "regex/parser.h"

#include <array>
#include <type_traits>

#include "core/strings.h"
#include "regex/header.h"
#include "regex/numbers.h"
#include "regex/shapes.h"

namespace vantorel::regex {

using models::CombatEvent;
using models::EventType;
using models::SwingType;
using Events = std::vector<CombatEvent>;

std::string_view Options::ChannelerPets() const {
  if (IncludeInterceptFocus) return "count";
  return ACTChannelerPets ? "act" : "own";
}

void Options::SetChannelerPets(std::string_view mode) {
  IncludeInterceptFocus = mode == "count";
  ACTChannelerPets = mode != "own";
}

namespace {

// Actor groups longer than these (in bytes) are not names: no events.
constexpr size_t kMaxActor = 60;
constexpr size_t kMaxAttacker = 70;

double amountOf(std::string_view s) { return ParseEQ2Number(s).value_or(0); }

std::string joinKinds(const std::vector<std::string_view>& kinds) {
  std::string out;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += '/';
    out += kinds[i];
  }
  return out;
}

}  // namespace

// lineHandlers holds the handlers of the shape table and the name
// operations they share.
struct lineHandlers {
  using handler = Events (*)(LineParser&, const parts&, const CombatEvent&);
  struct row {
    shape sh;
    handler read;
  };

  static Events one(CombatEvent e) {
    Events v;
    v.push_back(std::move(e));
    return v;
  }

  // single gives the one event of a line, made in place: only the time of
  // the base is set, so it is the base as well.
  static Events single(const CombatEvent& base) {
    Events v(1);
    v[0].Timestamp = base.Timestamp;
    v[0].UnixTime = base.UnixTime;
    return v;
  }

  // --- shared operations ---

  static std::string_view owner(const LineParser& p) {
    return p.CharName.empty() ? std::string_view("YOU") : std::string_view(p.CharName);
  }
  static std::string_view who(const LineParser& p, std::string_view name) {
    if (name == "YOU" || name == "YOUR" || name == "YOURSELF") return owner(p);
    return name;
  }
  static bool inCombat(const LineParser& p, const CombatEvent& base) {
    return !p.InCombat || p.InCombat(base.Timestamp);
  }
  static void remember(const LineParser& p, absorbed& rec, std::string_view victim, std::string_view by,
                       double amount, int64_t sec) {
    if (p.Opts.RecalcWardedHits && rec.pendingFor(victim, sec)) amount += rec.amount;
    rec.amount = amount;
    rec.victim = std::string(victim);
    rec.sec = sec;
    if (!by.empty()) rec.by = std::string(by);
  }

  // The names below are cut from the line, the parser's name or, for the
  // rare texts that must be rebuilt, the caller's ownerAbility.
  struct attacker {
    std::string_view source;
    std::string_view ability;
    SwingType swing = SwingType::AutoAttack;
    bool counts = true;
  };

  static attacker attackerOf(const LineParser& p, std::string_view a, std::string_view target,
                             ownerAbility& held) {
    const std::string_view me = owner(p);
    if (a == "YOU") return {me, "", SwingType::AutoAttack, target != me};
    if (a.starts_with("YOUR ")) return {me, a.substr(5), SwingType::Ability, !hitsSelfOrPet(me, target)};
    ownerAbilityView oa = splitOwner(a, held);
    if (oa.apostrophe) {
      if (!oa.ability.empty()) {
        return {oa.owner, oa.ability, SwingType::Ability, !hitsSelfOrPet(oa.owner, target)};
      }
      return {oa.owner, "", SwingType::AutoAttack, true};
    }
    return {a, "", SwingType::AutoAttack, a != target};
  }

  struct caster {
    std::string_view source;
    std::string_view ability;
    bool ok = false;
  };

  static caster casterOf(const LineParser& p, std::string_view c, ownerAbility& held) {
    if (c.starts_with("YOUR ")) return {owner(p), c.substr(5), true};
    ownerAbilityView oa = splitOwner(c, held);
    return {oa.owner, oa.ability, oa.apostrophe};
  }

  // --- hits ---

  static Events hitEvents(LineParser& p, const CombatEvent& base, std::string_view source,
                          std::string_view target, std::string_view ability, SwingType swing,
                          models::CriticalTier tier, std::string_view special,
                          const std::vector<damagePart>& damage) {
    const Options& o = p.Opts;
    const int64_t sec = base.UnixTime;

    // Focus hits on a channeler's pet.
    if (!o.IncludeInterceptFocus) {
      bool drop;
      if (o.ACTChannelerPets) {
        drop = o.RecalcWardedHits && p.intercept_.amount > 0 && p.intercept_.sec == sec &&
               p.intercept_.by == target && damage.size() == 1 && damage[0].kind == "focus";
      } else {
        drop = ability.empty() && p.interceptors_.contains(std::string(target)) &&
               p.wardedBefore_ != target && !damage.empty();
        for (const auto& d : damage) drop = drop && d.kind == "focus";
      }
      if (drop) return {};
    }

    // Take back what a ward or an interception absorbed from this hit.
    double extra = 0;
    std::string marks;
    if (o.RecalcWardedHits) {
      if (p.intercept_.pendingFor(target, sec)) {
        extra += p.intercept_.take();
        marks = "intercepted";
      }
      if (p.ward_.pendingFor(target, sec)) {
        extra += p.ward_.take();
        marks += marks.empty() ? "warded" : "/warded";
      }
    }

    auto fill = [&](CombatEvent& e) {
      e.Type = EventType::Damage;
      e.Swing = swing;
      e.Source.assign(source);
      e.Target.assign(target);
      e.CriticalTier = tier;
      e.Special.assign(special);
      e.IsMultiAttack = special == "multi" || special == "flurry";
    };

    if (o.MultiDamageAsOne) {
      Events out = single(base);
      CombatEvent& e = out[0];
      fill(e);
      double amount = extra;
      e.DamageType = std::move(marks);
      for (size_t i = 0; i < damage.size(); ++i) {
        if (i > 0 || !e.DamageType.empty()) e.DamageType += '/';
        e.DamageType += damage[i].kind;
        amount += damage[i].amount;
      }
      e.Amount = amount;
      if (ability.empty()) {
        e.Ability = autoAttackName(e.DamageType);
      } else {
        e.Ability.assign(ability);
      }
      return out;
    }
    CombatEvent proto;
    proto.Timestamp = base.Timestamp;
    proto.UnixTime = base.UnixTime;
    fill(proto);
    Events out;
    out.reserve(damage.size());
    for (size_t i = 0; i < damage.size(); ++i) {
      CombatEvent e = proto;
      e.DamageType.assign(damage[i].kind);
      e.Amount = damage[i].amount + (i + 1 == damage.size() ? extra : 0);
      e.Ability = ability.empty() ? autoAttackName(e.DamageType) : std::string(ability);
      out.push_back(std::move(e));
    }
    return out;
  }

  static Events readHitBy(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view victim = m.get(G::victim);
    if (victim.size() > kMaxActor) return {};
    if (!inCombat(p, base)) return {};
    const std::string_view target = victim == "YOU" ? owner(p) : victim;
    const std::string_view verb = m.get(G::verb);
    const bool multi = core::Contains(verb, "multi attack");
    return hitEvents(p, base, "Unknown", target, m.get(G::ability), SwingType::Ability,
                     critTier(verb, m.get(G::crit)), multi ? "multi" : "None",
                     damageParts(m.get(G::damage)));
  }

  static Events readHit(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view a = m.get(G::attacker);
    if (a.size() > kMaxAttacker) return {};
    const std::string_view damage = m.get(G::damage);
    if (core::Contains(damage, "pain and suffering")) return {};
    const std::string_view target = who(p, m.get(G::victim));
    ownerAbility held;
    attacker at = attackerOf(p, a, target, held);
    if (!at.counts) return {};
    const std::string_view verb = m.get(G::verb);
    return hitEvents(p, base, at.source, target, at.ability, at.swing, critTier(verb, m.get(G::crit)),
                     specialOf(verb), damageParts(damage));
  }

  // --- misses, failed hits, kills, zones ---

  static Events readMiss(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view a = m.get(G::attacker);
    if (a.size() > kMaxActor) return {};
    const std::string_view source = who(p, a);
    std::string_view victim = m.get(G::victim);
    std::string_view withAbility;
    const size_t with = victim.find(" with ");
    const bool hasWith = with != std::string_view::npos;
    if (hasWith) {
      withAbility = victim.substr(with + 6);
      victim = victim.substr(0, with);
    }
    missReason why = whyMissed(m.get(G::why), victim);
    const std::string_view target = who(p, victim);
    const std::string_view attack = m.get(G::attack);
    std::string_view ability = attack;
    if (!withAbility.empty()) {
      if (hitsSelfOrPet(source, target)) return {};
      ability = withAbility;
    }
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Miss;
    e.Swing = hasWith ? SwingType::Ability : SwingType::AutoAttack;
    e.Source = std::string(source);
    e.Target = std::string(target);
    e.Ability = std::string(ability);
    e.DamageType = std::string(kindOfVerb(attack));
    e.Fail = why.fail;
    e.Mitigation = std::move(why.mitigation);
    e.Special = std::move(why.special);
    return out;
  }

  static Events readNoDamage(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view a = m.get(G::attacker);
    if (a.size() > kMaxActor) return {};
    const std::string_view target = who(p, m.get(G::victim));
    ownerAbility held;
    attacker at = attackerOf(p, a, target, held);
    if (!at.counts) return {};
    double amount = 0;
    std::vector<std::string_view> marks;
    if (p.Opts.RecalcWardedHits) {
      const int64_t sec = base.UnixTime;
      if (p.intercept_.pendingFor(target, sec)) {
        amount += p.intercept_.take();
        marks.push_back("intercepted");
      }
      if (p.ward_.pendingFor(target, sec)) {
        amount += p.ward_.take();
        marks.push_back("warded");
      }
    }
    const std::string_view verb = m.get(G::verb);
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Damage;
    e.Swing = at.swing;
    e.Source = std::string(at.source);
    e.Target = std::string(target);
    e.Amount = amount;
    e.DamageType = !marks.empty()                      ? joinKinds(marks)
                   : at.swing == SwingType::AutoAttack ? "melee"
                                                       : "non-melee";
    e.Ability = at.ability.empty() ? e.DamageType : std::string(at.ability);
    e.CriticalTier = critTier(verb, "");
    e.Special = std::string(specialOf(verb));
    e.Mitigation = "fails to inflict any damage";
    return out;
  }

  static Events readKill(LineParser& p, const parts& m, const CombatEvent& base) {
    std::string_view killer = m.get(G::killer);
    if (killer.size() > kMaxActor) return {};
    // The victim loses its place first, so that "you in <place>" is the user
    // too.
    std::string_view victim = withoutPlace(m.get(G::victim));
    if (core::EqualFold(victim, "YOU")) victim = owner(p);
    if (core::EqualFold(killer, "YOU")) killer = owner(p);
    if (!inCombat(p, base)) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Kill;
    e.Source = std::string(killer);
    e.Target = std::string(victim);
    e.Ability = "Killing";
    return out;
  }

  static Events readZone(LineParser&, const parts& m, const CombatEvent& base) {
    if (core::Contains(m.message, " combat by ")) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Zone;
    e.Zone = std::string(core::TrimSpace(m.get(G::zone)));
    return out;
  }

  // --- heals, wards, interceptions, drains, power, threat, cures ---

  static Events readHeal(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view healer = m.get(G::healer);
    if (healer.size() > kMaxActor) return {};
    ownerAbility held;
    caster c = casterOf(p, healer, held);
    if (!c.ok) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Heal;
    e.Swing = SwingType::Heal;
    e.Source = std::string(c.source);
    e.Target = std::string(who(p, m.get(G::target)));
    e.Ability = std::string(c.ability);
    e.Amount = amountOf(m.get(G::amount));
    e.DamageType = "Hitpoints";
    e.CriticalTier = critTier(m.get(G::verb), m.get(G::crit));
    e.OutOfCombat = !inCombat(p, base);
    return out;
  }

  static Events readDrain(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view a = m.get(G::attacker);
    if (a.size() > kMaxActor) return {};
    const std::string_view source = trimPossessive(who(p, a));
    const std::string_view target = who(p, m.get(G::victim));
    if (hitsSelfOrPet(source, target)) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::PowerDrain;
    e.Swing = SwingType::PowerDrain;
    e.Source = std::string(source);
    e.Target = std::string(target);
    e.Ability = std::string(m.get(G::ability));
    e.Amount = amountOf(m.get(G::amount));
    e.DamageType = std::string(kindOfThirdPerson(m.get(G::verb)));
    if (p.Opts.RecalcWardedHits && p.ward_.pendingFor(target, base.UnixTime)) {
      e.Amount += p.ward_.take();
      e.DamageType = "warded/" + e.DamageType;
    }
    return out;
  }

  static Events readWard(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view warder = m.get(G::warder);
    if (warder.size() > kMaxActor) return {};
    ownerAbility held;
    caster c = casterOf(p, warder, held);
    if (!c.ok) return {};
    std::string_view victim = m.get(G::victim);
    while (victim.ends_with('.')) victim.remove_suffix(1);
    const std::string_view target = who(p, victim);
    const double amount = amountOf(m.get(G::amount));

    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::WardAbsorb;
    e.Swing = SwingType::Heal;
    e.Source = std::string(c.source);
    e.Target = std::string(target);
    e.Ability = std::string(c.ability);
    e.Amount = amount;
    e.DamageType = "Absorption";
    const std::string_view bleed = m.get(G::bleed), left = m.get(G::left);
    if (!bleed.empty()) {
      e.BleedThrough = amountOf(bleed);
      e.Special = "(" + std::string(bleed) + " BT)";
    }
    if (!left.empty()) {
      if (!e.Special.empty()) e.Special += ' ';
      e.Special += "[" + std::string(left) + " left]";
    }

    p.wardedNow_ = std::string(target);
    if (inCombat(p, base)) {
      remember(p, p.ward_, target, "", amount, base.UnixTime);
    } else {
      e.OutOfCombat = true;
    }
    return out;
  }

  static Events readRefresh(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view healer = m.get(G::healer);
    if (healer.size() > kMaxActor) return {};
    if (!inCombat(p, base)) return {};
    ownerAbility held;
    caster c = casterOf(p, healer, held);
    if (!c.ok) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::PowerRefresh;
    e.Swing = SwingType::PowerReplenish;
    e.Source = std::string(c.source);
    e.Target = std::string(who(p, m.get(G::target)));
    e.Ability = std::string(c.ability);
    e.Amount = amountOf(m.get(G::amount));
    e.DamageType = "Power";
    e.CriticalTier = critTier(m.get(G::verb), m.get(G::crit));
    return out;
  }

  static Events readThreat(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view you = m.get(G::you);
    std::string_view actor = you.empty() ? m.get(G::owner) : you;
    if (actor.size() > kMaxActor) return {};
    actor = who(p, actor);
    std::string_view whose = who(p, m.get(G::whose));
    if (whose == "THEIR") whose = actor;
    whose = trimPossessive(whose);
    const std::string_view target = who(p, m.get(G::victim));
    if (hitsSelfOrPet(whose, target)) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Threat;
    e.Swing = SwingType::Threat;
    e.Source = std::string(whose);
    e.Target = std::string(target);
    e.Ability = std::string(m.get(G::ability));
    e.Amount = amountOf(m.get(G::amount));
    e.DamageType = m.get(G::way) == "reduces" ? "Decrease" : "Increase";
    e.ThreatPosition = m.get(G::unit) != "threat";
    e.CriticalTier = critTier(m.get(G::crit1), m.get(G::crit));
    return out;
  }

  static Events readCure(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view curer = m.get(G::curer);
    if (curer.size() > kMaxActor) return {};
    const std::string_view source = trimPossessive(who(p, curer));
    const std::string_view you = m.get(G::you);
    const std::string_view target = who(p, you.empty() ? m.get(G::victim) : you);
    const std::string_view what = you.empty() ? m.get(G::what) : m.get(G::youWhat);
    const std::string_view verb = m.get(G::verb);
    const bool dispel = verb.starts_with("d");
    if (!dispel && !inCombat(p, base)) return {};
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::Dispel;
    e.Swing = SwingType::Cure;
    e.Source = std::string(source);
    e.Target = std::string(target);
    e.Ability = std::string(m.get(G::ability));
    e.Amount = 1;
    e.DamageType = std::string(verb);
    e.Affliction = std::string(what);
    e.Special = std::string(what);
    e.IsDispel = dispel;
    return out;
  }

  static Events readIntercept(LineParser& p, const parts& m, const CombatEvent& base) {
    const std::string_view interceptor = m.get(G::interceptor);
    if (interceptor.size() > kMaxActor) return {};
    const std::string_view by = who(p, interceptor);
    p.interceptors_.emplace(by);
    if (!inCombat(p, base)) return {};
    const std::string_view target = who(p, m.get(G::victim));
    const double amount = amountOf(m.get(G::amount));
    Events out = single(base);
    CombatEvent& e = out[0];
    e.Type = EventType::DamageReduction;
    e.Swing = SwingType::Heal;
    e.Source = std::string(by);
    e.Target = std::string(target);
    e.Ability = "Channeler Pet";
    e.Amount = amount;
    e.DamageType = "Interception";
    e.Special = std::string(m.get(G::from));
    remember(p, p.intercept_, target, by, amount, base.UnixTime);
    return out;
  }
};

namespace {

struct shapeTable {
  std::array<lineHandlers::row, 13> rows;
  keywords kw;
};

const shapeTable& shapes() {
  static const shapeTable t = [] {
    using H = lineHandlers;
    shapeTable st{{{
                      {newShape(kHitByPattern), &H::readHitBy},
                      {newShape(kHitPattern), &H::readHit},
                      {newShape(kHealPattern), &H::readHeal},
                      {newShape(kMissPattern), &H::readMiss},
                      {newShape(kNoDamagePattern), &H::readNoDamage},
                      {newShape(kKillPattern), &H::readKill},
                      {newShape(kDrainPattern), &H::readDrain},
                      {newShape(kWardPattern), &H::readWard},
                      // The zone shape is the very pattern that ExtractZoneFromLine uses.
                      {newShape(prefilter::Regexp(ZoneEntryPattern(),
                                                  prefilter::Required(ZoneEntryPattern().pattern()))),
                       &H::readZone},
                      {newShape(kRefreshPattern), &H::readRefresh},
                      {newShape(kThreatPattern), &H::readThreat},
                      {newShape(kCurePattern), &H::readCure},
                      {newShape(kInterceptPattern), &H::readIntercept},
                  }},
                  {}};
    compileNamePatterns();
    compileRosterPatterns();
    // Each shape but the zone has a scanner that stands in for its pattern.
    constexpr scanner kScanners[13] = {scanHitBy,   scanHit,  scanHeal,    scanMiss,   scanNoDamage,
                                       scanKill,    scanDrain, scanWard,   nullptr,    scanRefresh,
                                       scanThreat,  scanCure, scanIntercept};
    for (size_t i = 0; i < st.rows.size(); ++i) {
      st.rows[i].sh.scan = kScanners[i];
      st.rows[i].sh.key(st.kw);
    }
    return st;
  }();
  return t;
}

}  // namespace

std::vector<CombatEvent> LineParser::Parse(std::string_view line) { return Parse(ParseHeader(line)); }

std::vector<CombatEvent> LineParser::Parse(const Header& h) {
  if (!h.Ok()) return {};
  const std::string_view line = h.Line;

  wardedBefore_.swap(wardedNow_);
  wardedNow_.clear();

  // What players (and mobs) say is never combat, whatever words they quote.
  if (isChatLine(h.Message)) return {};

  const shapeTable& t = shapes();
  // One pass finds every shape's literals; each shape then reads its bits.
  const uint64_t found = t.kw.find(h.Message);
  CombatEvent& base = base_;
  base.Timestamp = core::Time::FromUnix(h.Epoch);
  base.UnixTime = h.Epoch;
  static_assert(std::is_same_v<decltype(groups_), GroupTexts>);
  parts m{h.Message, groups_};
  for (const auto& r : t.rows) {
    // The keyword test here, inline, turns most shapes away without a call.
    if (r.sh.keyed && !r.sh.possible(h.Message, found)) continue;
    if (match(r.sh, h.Message, found, m)) {
      // The handlers copy the base into each event: the raw line is put in
      // afterwards, so that it is copied once per event and no more.
      Events out = r.read(*this, m, base);
      for (CombatEvent& e : out) e.RawLine.assign(line);
      return out;
    }
  }
  // Most lines end here with no event: the raw line is copied only for one.
  if (auto e = parseMisc(h.Message, base)) {
    e->RawLine = std::string(line);
    return lineHandlers::one(std::move(*e));
  }
  return {};
}

LineParser NewLineParser(std::string_view charName) {
  shapes();
  LineParser p;
  p.CharName = std::string(charName);
  return p;
}

}  // namespace vantorel::regex
