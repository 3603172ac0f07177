// What each line shape's match makes: the handlers of the shape table,
// which turn a match's groups into events, and the table itself.

#include "regex/shape_table.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "regex/numbers.h"

namespace vantorel::regex {

using models::CombatEvent;
using models::EventType;
using models::SwingType;

namespace {

// Actor groups longer than these (in bytes) are not names: no events.
constexpr size_t kMaxActor = 60;
constexpr size_t kMaxAttacker = 70;

double amountOf(std::string_view s) { return ParseEQ2Number(s).value_or(0); }

// put sets a text of an event in the parser's kept storage. assign takes
// the general road of replace (overlap tests, a call to copy the bytes),
// which costs more than the copy of a name, and every event sets several
// texts that nearly always fit the room earlier lines left. v must not view
// s itself.
inline void put(std::string& s, std::string_view v) {
  // The size given to the operation is not used: when the text grows, this
  // library hands it the new room rather than the size asked for.
  s.resize_and_overwrite(v.size(), [v](char* to, size_t) {
    const char* from = v.data();
    const size_t n = v.size();
    // Names and kinds are mostly 4 to 16 bytes: two loads and two stores,
    // overlapping in the middle.
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n != 0) {
      std::memcpy(to, from, n);
    }
    return n;
  });
}

// A word of our own is copied by its known length.
template <size_t N>
inline void put(std::string& s, const char (&word)[N]) {
  s.resize_and_overwrite(N - 1, [&word](char* to, size_t) {
    std::memcpy(to, word, N - 1);
    return N - 1;
  });
}

std::string joinKinds(const std::vector<std::string_view>& kinds) {
  std::string out;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += '/';
    out += kinds[i];
  }
  return out;
}

}  // namespace

namespace internal {

// LineHandlers holds the handlers of the shape table and the name
// operations they share.
struct LineHandlers {
  // Next gives the line's next event, made afresh in the parser's kept
  // storage: the texts keep the room earlier lines gave them, so that a
  // line's events cost no allocation once lines of their kind were seen.
  // Texts are therefore given with assign, which keeps that room.
  static CombatEvent& Next(LineParser& p) {
    if (p.count_ == p.events_.size()) {
      p.events_.emplace_back();
      return p.events_[p.count_++];
    }
    CombatEvent& e = p.events_[p.count_++];
    Reset(e);
    return e;
  }

  // Reset makes e a new event, field by field, so that its texts keep
  // their room.
  static void Reset(CombatEvent& e) {
    static_assert(sizeof(void*) != 8 || sizeof(CombatEvent) == 384, "Reset must set every field of CombatEvent");
    e.Timestamp = {};
    e.UnixTime = 0;
    e.Source.clear();
    e.Target.clear();
    e.Ability.clear();
    e.Zone.clear();
    e.Type = {};
    e.Swing = SwingType::None;
    e.CriticalTier = models::CriticalTier::None;
    e.IsMultiAttack = false;
    e.Amount = 0;
    e.DamageType.clear();
    e.Special.clear();
    e.Fail = models::FailKind::Landed;
    e.ThreatPosition = false;
    e.OutOfCombat = false;
    e.Affliction.clear();
    e.IsDispel = false;
    e.BleedThrough = 0;
    e.OnPower = false;
    e.Mitigation.clear();
    e.RawLine.clear();
    e.WhoMember.reset();
    e.WhoCount = 0;
  }

  // Single gives the one event of a line: only the time of the base is
  // set, so it is the base as well.
  static CombatEvent& Single(LineParser& p, const CombatEvent& base) {
    CombatEvent& e = Next(p);
    e.Timestamp = base.Timestamp;
    e.UnixTime = base.UnixTime;
    return e;
  }

  // --- shared operations ---

  static std::string_view Owner(const LineParser& p) {
    return p.CharName.empty() ? std::string_view("YOU") : std::string_view(p.CharName);
  }
  static std::string_view Who(const LineParser& p, std::string_view name) {
    if (name == "YOU" || name == "YOUR" || name == "YOURSELF") return Owner(p);
    return name;
  }
  static bool IsInCombat(const LineParser& p, const CombatEvent& base) {
    return !p.InCombat || p.InCombat(base.Timestamp);
  }
  static void Remember(const LineParser& p, Absorbed& rec, std::string_view victim, std::string_view by,
                       double amount, int64_t sec) {
    if (p.Opts.RecalcWardedHits && rec.PendingFor(victim, sec)) amount += rec.amount;
    rec.amount = amount;
    rec.victim = std::string(victim);
    rec.sec = sec;
    if (!by.empty()) rec.by = std::string(by);
  }

  // The names below are cut from the line, the parser's name or, for the
  // rare texts that must be rebuilt, the caller's OwnerAbility.
  struct Attacker {
    std::string_view source;
    std::string_view ability;
    SwingType swing = SwingType::AutoAttack;
    bool counts = true;
  };

  static Attacker AttackerOf(const LineParser& p, std::string_view a, std::string_view target,
                             OwnerAbility& held) {
    const std::string_view me = Owner(p);
    if (a == "YOU") return {me, "", SwingType::AutoAttack, target != me};
    if (a.starts_with("YOUR ")) return {me, a.substr(5), SwingType::Ability, !hitsSelfOrPet(me, target)};
    OwnerAbilityView oa = splitOwner(a, held);
    if (oa.apostrophe) {
      if (!oa.ability.empty()) {
        return {oa.owner, oa.ability, SwingType::Ability, !hitsSelfOrPet(oa.owner, target)};
      }
      return {oa.owner, "", SwingType::AutoAttack, true};
    }
    return {a, "", SwingType::AutoAttack, a != target};
  }

  struct Caster {
    std::string_view source;
    std::string_view ability;
    bool ok = false;
  };

  static Caster CasterOf(const LineParser& p, std::string_view c, OwnerAbility& held) {
    if (c.starts_with("YOUR ")) return {Owner(p), c.substr(5), true};
    OwnerAbilityView oa = splitOwner(c, held);
    return {oa.owner, oa.ability, oa.apostrophe};
  }

  // --- hits ---

  // DamageOf gives the parts of the line's damage text.
  static std::span<const DamagePart> DamageOf(LineParser& p, std::string_view damage) {
    if (p.damageAhead_ != nullptr && p.damageAhead_->Ok) return {p.damageAhead_->Parts.data(), p.damageAhead_->N};
    return p.damage_.Read(damage);
  }

  // putAutoAttack names an auto-attack after its damage kinds.
  static void putAutoAttack(CombatEvent& e) {
    // One kind alone is its own verb, found without building a text.
    if (e.DamageType.find('/') == std::string::npos) {
      put(e.Ability, verbOfKind(e.DamageType));
    } else {
      e.Ability = autoAttackName(e.DamageType);
    }
  }

  static void HitEvents(LineParser& p, const CombatEvent& base, std::string_view source, std::string_view target,
                        std::string_view ability, SwingType swing, models::CriticalTier tier,
                        std::string_view special, std::span<const DamagePart> damage) {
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
      if (drop) return;
    }

    // Take back what a ward or an interception absorbed from this hit.
    double extra = 0;
    std::string marks;
    if (o.RecalcWardedHits) {
      if (p.intercept_.PendingFor(target, sec)) {
        extra += p.intercept_.Take();
        marks = "intercepted";
      }
      if (p.ward_.PendingFor(target, sec)) {
        extra += p.ward_.Take();
        marks += marks.empty() ? "warded" : "/warded";
      }
    }

    auto fill = [&](CombatEvent& e) {
      e.Type = EventType::Damage;
      e.Swing = swing;
      put(e.Source, source);
      put(e.Target, target);
      e.CriticalTier = tier;
      put(e.Special, special);
      e.IsMultiAttack = special == "multi" || special == "flurry";
    };

    if (o.MultiDamageAsOne) {
      CombatEvent& e = Single(p, base);
      fill(e);
      double amount = extra;
      if (marks.empty() && damage.size() == 1) {  // most hits
        put(e.DamageType, damage[0].kind);
        amount += damage[0].amount;
      } else {
        e.DamageType = std::move(marks);
        for (size_t i = 0; i < damage.size(); ++i) {
          if (i > 0 || !e.DamageType.empty()) e.DamageType += '/';
          e.DamageType += damage[i].kind;
          amount += damage[i].amount;
        }
      }
      e.Amount = amount;
      if (ability.empty()) {
        putAutoAttack(e);
      } else {
        put(e.Ability, ability);
      }
      return;
    }
    for (size_t i = 0; i < damage.size(); ++i) {
      CombatEvent& e = Single(p, base);
      fill(e);
      put(e.DamageType, damage[i].kind);
      e.Amount = damage[i].amount + (i + 1 == damage.size() ? extra : 0);
      if (ability.empty()) {
        putAutoAttack(e);
      } else {
        put(e.Ability, ability);
      }
    }
  }

  static void ReadHitBy(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view victim = m.Get(G::Victim);
    if (victim.size() > kMaxActor) return;
    if (!IsInCombat(p, base)) return;
    const std::string_view target = victim == "YOU" ? Owner(p) : victim;
    const std::string_view verb = m.Get(G::Verb);
    const bool multi = core::Contains(verb, "multi attack");
    HitEvents(p, base, "Unknown", target, m.Get(G::Ability), SwingType::Ability, critTier(verb, m.Get(G::Crit)),
              multi ? "multi" : "None", DamageOf(p, m.Get(G::Damage)));
  }

  static void ReadHit(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view a = m.Get(G::Attacker);
    if (a.size() > kMaxAttacker) return;
    const std::string_view damage = m.Get(G::Damage);
    // A plain damage text has a single blank: no need to look.
    const bool plain = p.damageAhead_ != nullptr && p.damageAhead_->Plain;
    if (!plain && core::Contains(damage, "pain and suffering")) return;
    const std::string_view target = Who(p, m.Get(G::Victim));
    OwnerAbility held;
    Attacker at = AttackerOf(p, a, target, held);
    if (!at.counts) return;
    const std::string_view verb = m.Get(G::Verb);
    HitEvents(p, base, at.source, target, at.ability, at.swing, critTier(verb, m.Get(G::Crit)), specialOf(verb),
              DamageOf(p, damage));
  }

  // --- misses, failed hits, kills, zones ---

  static void ReadMiss(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view a = m.Get(G::Attacker);
    if (a.size() > kMaxActor) return;
    const std::string_view source = Who(p, a);
    std::string_view victim = m.Get(G::Victim);
    std::string_view with_ability;
    const size_t with = victim.find(" with ");
    const bool has_with = with != std::string_view::npos;
    if (has_with) {
      with_ability = victim.substr(with + 6);
      victim = victim.substr(0, with);
    }
    MissReason why = whyMissed(m.Get(G::Why), victim);
    const std::string_view target = Who(p, victim);
    const std::string_view attack = m.Get(G::Attack);
    std::string_view ability = attack;
    if (!with_ability.empty()) {
      if (hitsSelfOrPet(source, target)) return;
      ability = with_ability;
    }
    CombatEvent& e = Single(p, base);
    e.Type = EventType::Miss;
    e.Swing = has_with ? SwingType::Ability : SwingType::AutoAttack;
    put(e.Source, source);
    put(e.Target, target);
    put(e.Ability, ability);
    put(e.DamageType, kindOfVerb(attack));
    e.Fail = why.fail;
    e.Mitigation = std::move(why.mitigation);
    e.Special = std::move(why.special);
  }

  static void ReadNoDamage(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view a = m.Get(G::Attacker);
    if (a.size() > kMaxActor) return;
    const std::string_view target = Who(p, m.Get(G::Victim));
    OwnerAbility held;
    Attacker at = AttackerOf(p, a, target, held);
    if (!at.counts) return;
    double amount = 0;
    std::vector<std::string_view> marks;
    if (p.Opts.RecalcWardedHits) {
      const int64_t sec = base.UnixTime;
      if (p.intercept_.PendingFor(target, sec)) {
        amount += p.intercept_.Take();
        marks.push_back("intercepted");
      }
      if (p.ward_.PendingFor(target, sec)) {
        amount += p.ward_.Take();
        marks.push_back("warded");
      }
    }
    const std::string_view verb = m.Get(G::Verb);
    CombatEvent& e = Single(p, base);
    e.Type = EventType::Damage;
    e.Swing = at.swing;
    put(e.Source, at.source);
    put(e.Target, target);
    e.Amount = amount;
    e.DamageType = !marks.empty()                      ? joinKinds(marks)
                   : at.swing == SwingType::AutoAttack ? "melee"
                                                       : "non-melee";
    if (at.ability.empty()) {
      put(e.Ability, e.DamageType);
    } else {
      put(e.Ability, at.ability);
    }
    e.CriticalTier = critTier(verb, "");
    put(e.Special, specialOf(verb));
    put(e.Mitigation, "fails to inflict any damage");
  }

  static void ReadKill(LineParser& p, const Parts& m, const CombatEvent& base) {
    std::string_view killer = m.Get(G::Killer);
    if (killer.size() > kMaxActor) return;
    // The victim loses its place first, so that "you in <place>" is the user
    // too.
    std::string_view victim = withoutPlace(m.Get(G::Victim));
    if (core::EqualFold(victim, "YOU")) victim = Owner(p);
    if (core::EqualFold(killer, "YOU")) killer = Owner(p);
    if (!IsInCombat(p, base)) return;
    CombatEvent& e = Single(p, base);
    e.Type = EventType::Kill;
    put(e.Source, killer);
    put(e.Target, victim);
    put(e.Ability, "Killing");
  }

  static void ReadZone(LineParser& p, const Parts& m, const CombatEvent& base) {
    if (core::Contains(m.message, " combat by ")) return;
    CombatEvent& e = Single(p, base);
    e.Type = EventType::Zone;
    put(e.Zone, core::TrimSpace(m.Get(G::Zone)));
  }

  // --- heals, wards, interceptions, drains, power, threat, cures ---

  // ReadRestore reads a heal (kType Heal) or a power refresh
  // (PowerRefresh): the same line but for the pool restored. A heal out of
  // combat is kept and marked so; a refresh out of combat is no event.
  template <EventType kType>
  static void ReadRestore(LineParser& p, const Parts& m, const CombatEvent& base) {
    constexpr bool kHeal = kType == EventType::Heal;
    const std::string_view healer = m.Get(G::Healer);
    if (healer.size() > kMaxActor) return;
    if (!kHeal && !IsInCombat(p, base)) return;
    OwnerAbility held;
    Caster c = CasterOf(p, healer, held);
    if (!c.ok) return;
    CombatEvent& e = Single(p, base);
    e.Type = kType;
    e.Swing = kHeal ? SwingType::Heal : SwingType::PowerReplenish;
    put(e.Source, c.source);
    put(e.Target, Who(p, m.Get(G::Target)));
    put(e.Ability, c.ability);
    e.Amount = amountOf(m.Get(G::Amount));
    put(e.DamageType, kHeal ? "Hitpoints" : "Power");
    e.CriticalTier = critTier(m.Get(G::Verb), m.Get(G::Crit));
    if (kHeal) e.OutOfCombat = !IsInCombat(p, base);
  }

  static void ReadDrain(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view a = m.Get(G::Attacker);
    if (a.size() > kMaxActor) return;
    const std::string_view source = trimPossessive(Who(p, a));
    const std::string_view target = Who(p, m.Get(G::Victim));
    if (hitsSelfOrPet(source, target)) return;
    CombatEvent& e = Single(p, base);
    e.Type = EventType::PowerDrain;
    e.Swing = SwingType::PowerDrain;
    put(e.Source, source);
    put(e.Target, target);
    put(e.Ability, m.Get(G::Ability));
    e.Amount = amountOf(m.Get(G::Amount));
    put(e.DamageType, kindOfThirdPerson(m.Get(G::Verb)));
    if (p.Opts.RecalcWardedHits && p.ward_.PendingFor(target, base.UnixTime)) {
      e.Amount += p.ward_.Take();
      e.DamageType = "warded/" + e.DamageType;
    }
  }

  static void ReadWard(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view warder = m.Get(G::Warder);
    if (warder.size() > kMaxActor) return;
    OwnerAbility held;
    Caster c = CasterOf(p, warder, held);
    if (!c.ok) return;
    std::string_view victim = m.Get(G::Victim);
    while (victim.ends_with('.')) victim.remove_suffix(1);
    const std::string_view target = Who(p, victim);
    const double amount = amountOf(m.Get(G::Amount));

    CombatEvent& e = Single(p, base);
    e.Type = EventType::WardAbsorb;
    e.Swing = SwingType::Heal;
    put(e.Source, c.source);
    put(e.Target, target);
    put(e.Ability, c.ability);
    e.Amount = amount;
    put(e.DamageType, "Absorption");
    const std::string_view bleed = m.Get(G::Bleed), left = m.Get(G::Left);
    if (!bleed.empty()) {
      e.BleedThrough = amountOf(bleed);
      e.Special = "(" + std::string(bleed) + " BT)";
    }
    if (!left.empty()) {
      if (!e.Special.empty()) e.Special += ' ';
      e.Special += "[" + std::string(left) + " left]";
    }

    put(p.wardedNow_, target);
    if (IsInCombat(p, base)) {
      Remember(p, p.ward_, target, "", amount, base.UnixTime);
    } else {
      e.OutOfCombat = true;
    }
  }

  static void ReadThreat(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view you = m.Get(G::You);
    std::string_view actor = you.empty() ? m.Get(G::Owner) : you;
    if (actor.size() > kMaxActor) return;
    actor = Who(p, actor);
    std::string_view whose = Who(p, m.Get(G::Whose));
    if (whose == "THEIR") whose = actor;
    whose = trimPossessive(whose);
    const std::string_view target = Who(p, m.Get(G::Victim));
    if (hitsSelfOrPet(whose, target)) return;
    CombatEvent& e = Single(p, base);
    e.Type = EventType::Threat;
    e.Swing = SwingType::Threat;
    put(e.Source, whose);
    put(e.Target, target);
    put(e.Ability, m.Get(G::Ability));
    e.Amount = amountOf(m.Get(G::Amount));
    put(e.DamageType, m.Get(G::Way) == "reduces" ? "Decrease" : "Increase");
    e.ThreatPosition = m.Get(G::Unit) != "threat";
    e.CriticalTier = critTier(m.Get(G::Crit1), m.Get(G::Crit));
  }

  static void ReadCure(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view curer = m.Get(G::Curer);
    if (curer.size() > kMaxActor) return;
    const std::string_view source = trimPossessive(Who(p, curer));
    const std::string_view you = m.Get(G::You);
    const std::string_view target = Who(p, you.empty() ? m.Get(G::Victim) : you);
    const std::string_view what = you.empty() ? m.Get(G::What) : m.Get(G::YouWhat);
    const std::string_view verb = m.Get(G::Verb);
    const bool dispel = verb.starts_with("d");
    if (!dispel && !IsInCombat(p, base)) return;
    CombatEvent& e = Single(p, base);
    e.Type = EventType::Dispel;
    e.Swing = SwingType::Cure;
    put(e.Source, source);
    put(e.Target, target);
    put(e.Ability, m.Get(G::Ability));
    e.Amount = 1;
    put(e.DamageType, verb);
    put(e.Affliction, what);
    put(e.Special, what);
    e.IsDispel = dispel;
  }

  static void ReadIntercept(LineParser& p, const Parts& m, const CombatEvent& base) {
    const std::string_view interceptor = m.Get(G::Interceptor);
    if (interceptor.size() > kMaxActor) return;
    const std::string_view by = Who(p, interceptor);
    p.interceptors_.emplace(by);
    if (!IsInCombat(p, base)) return;
    const std::string_view target = Who(p, m.Get(G::Victim));
    const double amount = amountOf(m.Get(G::Amount));
    CombatEvent& e = Single(p, base);
    e.Type = EventType::DamageReduction;
    e.Swing = SwingType::Heal;
    put(e.Source, by);
    put(e.Target, target);
    put(e.Ability, models::kInterceptionAbility);
    e.Amount = amount;
    put(e.DamageType, "Interception");
    put(e.Special, m.Get(G::From));
    Remember(p, p.intercept_, target, by, amount, base.UnixTime);
  }
};

const ShapeTable& shapes() {
  static const ShapeTable t = [] {
    using H = LineHandlers;
    // Each row holds a shape's pattern, the scanner that stands in for it
    // and its handler, in the order the shapes are tried. The zone shape
    // alone has no scanner: RE2 reads it.
    ShapeTable st{{{
                      {newShape(kHitByPattern, scanHitBy), &H::ReadHitBy},
                      {newShape(kHitPattern, scanHit), &H::ReadHit},
                      {newShape(kHealPattern, scanHeal), &H::ReadRestore<EventType::Heal>},
                      {newShape(kMissPattern, scanMiss), &H::ReadMiss},
                      {newShape(kNoDamagePattern, scanNoDamage), &H::ReadNoDamage},
                      {newShape(kKillPattern, scanKill), &H::ReadKill},
                      {newShape(kDrainPattern, scanDrain), &H::ReadDrain},
                      {newShape(kWardPattern, scanWard), &H::ReadWard},
                      // The zone shape is the very pattern that ExtractZoneFromLine uses.
                      {newShape(prefilter::Regexp(ZoneEntryPattern(),
                                                  prefilter::Required(ZoneEntryPattern().pattern())),
                                nullptr),
                       &H::ReadZone},
                      {newShape(kRefreshPattern, scanRefresh), &H::ReadRestore<EventType::PowerRefresh>},
                      {newShape(kThreatPattern, scanThreat), &H::ReadThreat},
                      {newShape(kCurePattern, scanCure), &H::ReadCure},
                      {newShape(kInterceptPattern, scanIntercept), &H::ReadIntercept},
                  }},
                  {}};
    compileNamePatterns();
    compileRosterPatterns();
    for (ShapeRow& r : st.rows) r.shape.Key(st.kw);
    return st;
  }();
  return t;
}

CombatEvent& nextEvent(LineParser& p) { return LineHandlers::Next(p); }

}  // namespace internal

}  // namespace vantorel::regex
