/*
 * Builds the log in memory line by line, switching between a fight against one mob and a quiet
 * spell, each with a line count drawn when it starts. Every line gets its text from the message
 * maker of the current state and its time from a clock that only moves forward. One random
 * generator is handed by reference through all of it, so one more draw anywhere changes the lines
 * that follow.
 */
#include "loggen.h"

#include <array>
#include <random>

#include <fmt/format.h>

namespace vantorel::bench {

namespace {

constexpr std::array kPlayers = {"Aeralyn", "Borin",  "Caldus", "Daxx",   "Elowen", "Fenric",
                                 "Galdra",  "Hestia", "Irvane", "Jorund", "Kaelis", "Lirael",
                                 "Morwen",  "Nyxil",  "Orrin",  "Peregr", "Quorra", "Ravik",
                                 "Sylvai",  "Thorne", "Ulric",  "Vesper", "Wynna",  "Xandor"};
constexpr std::array kMobs = {"Cthurath the Unbound", "a cursed sentinel", "a void lasher",
                              "an abyssal spawn", "Vorgath's Shade"};
constexpr std::array kAbilities = {"Fireball",     "Ice Storm",      "Backstab",  "Smite",
                                   "Divine Strike", "Assassinate",   "Torrent",   "Mortal Blade",
                                   "Eviscerate",   "Ethershadow",    "Claw",      "Hammer Ground",
                                   "Rift",         "Storm of Lightning", "Flames of Velious",
                                   "Thunder Slash"};
constexpr std::array kHeals = {"Healing Light", "Ward of Faith", "Mend", "Regrowth", "Sacrifice"};
constexpr std::array kKinds = {"crushing", "slashing", "piercing", "heat",   "cold",
                               "magic",    "mental",   "divine",   "poison", "disease"};
// Each text ends in "of " because the amount is put right behind it. The empty first entry means
// no critical, even when the list is picked from.
constexpr std::array kCrits = {"", "critical of ", "Legendary critical of ", "Fabled critical of ",
                               "Mythical critical of "};
// Base forms, since they follow "tries to" and "try to".
constexpr std::array kAutos = {"crush", "slash", "pierce"};

// Writes an amount in one of four shapes: 30% plain from 100 to 999, 30% with a comma from 1,000
// to 900,999, 30% in K and 10% in M. The padding keeps the digits after the comma at three: 5 and
// 7 give "5,007".
std::string Amount(std::mt19937& rng) {
  const unsigned r = rng() % 100;
  if (r < 30) return fmt::format("{}", rng() % 900 + 100);
  if (r < 60) return fmt::format("{},{:03}", rng() % 900 + 1, rng() % 1000);
  if (r < 90) return fmt::format("{}.{}K", rng() % 900 + 1, rng() % 10);
  return fmt::format("{}.{:02}M", rng() % 90 + 1, rng() % 100);
}

}  // namespace

namespace {

// One combat line of a fight against mob; the mix of kinds of a raid.
std::string CombatMessage(std::mt19937& rng, const char* mob) {
  auto pick = [&](const auto& arr) { return arr[rng() % arr.size()]; };
  const char* p = pick(kPlayers);
  const char* q = pick(kPlayers);
  const char* kind = pick(kKinds);
  // The limits below are cumulative: abilities end at 54 after auto-attacks end at 30, so they
  // make up 24% of the lines. Moving one limit changes the share of the kind after it too.
  const unsigned r = rng() % 100;
  if (r < 30) {  // auto-attack
    if (rng() % 2) {
      return fmt::format("{} {}es {} for {} {} damage.", p, rng() % 2 ? "hit" : "slash", mob, Amount(rng), kind);
    }
    return fmt::format("YOU hit {} for {} {} damage.", mob, Amount(rng), kind);
  }
  if (r < 54) {  // ability hit, maybe critical
    // One hit in four picks from the list and one entry in five is empty, so about 20% of the hits
    // are critical. The empty text also leaves out "critically" and "a".
    const char* crit = rng() % 4 == 0 ? pick(kCrits) : "";
    return fmt::format("{}'s {} {}hits {} for {}{} {} damage.", p, pick(kAbilities), *crit ? "critically " : "",
                       mob, *crit ? "a " : "", std::string(crit) + Amount(rng), kind);
  }
  if (r < 59) {  // multi attack
    return fmt::format("{} multi attacks {} for {} {} and {} magic damage.", p, mob, Amount(rng), kind,
                       Amount(rng));
  }
  if (r < 65) return fmt::format("{} hits {} for {} {} damage.", mob, p, Amount(rng), kind);
  if (r < 76) {  // heal
    return fmt::format("{}'s {} {}heals {} for {} hit points.", p, pick(kHeals), rng() % 5 == 0 ? "critically " : "",
                       q, Amount(rng));
  }
  if (r < 80) {  // ward with bleed-through
    return fmt::format(
        "{}'s Ward of Faith absorbs {} points of damage from being done to {} with {} points of "
        "damage bleeding through.",
        p, Amount(rng), q, rng() % 500);
  }
  if (r < 87) {  // misses and avoids
    static constexpr std::array kAvoid = {"parries", "dodges", "blocks", "deflects", "ripostes"};
    // Two in three are the mob's misses. The player is named twice, as the target and as the one
    // who avoids.
    if (rng() % 3) return fmt::format("{} tries to {} {}, but {} {}.", mob, pick(kAutos), p, p, pick(kAvoid));
    return fmt::format("YOU try to {} {} with {}, but misses.", pick(kAutos), mob, pick(kAbilities));
  }
  if (r < 92) return fmt::format("{}'s Taunt increases {}'s hate with {} for {} threat.", p, p, mob, Amount(rng));
  if (r < 94) return fmt::format("{}'s Cure Curse relieves Curse of Flames from {}.", p, q);
  if (r < 97) {  // chat in the middle of a fight
    // The name appears twice, so the arguments are numbered; fmt doesn't allow numbered and
    // automatic ones in one format. The doubled backslashes put a single one in the line.
    return fmt::format("\\aPC -1 {0}:{0}\\/a says to the raid party, \"{1} at 30%\"", p, mob);
  }
  return fmt::format("{} feels much better.", p);
}

// One line between fights: chat, loot, rolls of the roster.
std::string IdleMessage(std::mt19937& rng) {
  auto pick = [&](const auto& arr) { return arr[rng() % arr.size()]; };
  const char* p = pick(kPlayers);
  // Cumulative limits again: 70% chat, 20% loot of several kinds, and the last 10% roster lines.
  const unsigned r = rng() % 100;
  if (r < 70) {
    static constexpr std::array kChat = {"says", "says to the raid party", "says to the group", "tells the guild"};
    return fmt::format("\\aPC -1 {0}:{0}\\/a {1}, \"inc adds on the left, {2} next\"", p, pick(kChat),
                       pick(kMobs));
  }
  if (r < 82) {
    return fmt::format("{} loots \\aITEM {} {}:Void Touched Gloves\\/a from the {}.", p, rng() % 100000,
                       rng() % 100000, pick(kMobs));
  }
  // The rest of a chest's loot: coin, need-or-greed choices, the lotto and
  // the leader's settings.
  if (r < 85) return fmt::format("{} loots {} platinum, {} gold from the chest.", p, rng() % 20, rng() % 100);
  if (r < 87) return fmt::format("{} chooses greed on \\aITEM {} {}:Tarnished Ring\\/a.", p, rng() % 100000, 0);
  if (r < 89) {
    return fmt::format("{} wins the lotto for \\aITEM {} {}:Amber Scrying Stone\\/a from the {}.", p,
                       rng() % 100000, rng() % 100000, pick(kMobs));
  }
  if (r < 90) return fmt::format("{} has set Leader-Only looting for Fabled items.", p);
  // Gives, for example, "[125 Fury] Borin (Erudite Fury)".
  return fmt::format("[{} {}] {} ({} Fury)", 125, "Fury", p, "Erudite");
}

}  // namespace

std::vector<std::string> GenerateRaidLog(size_t lines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  out.reserve(lines);
  int64_t epoch = 1700000000;
  // A night alternates fights and the quiet between them. A fight of 3,000
  // to 11,000 lines, about 25 a second of log time, against one mob of the
  // list; the quiet after it, 300 to 900 lines of chat and loot over one
  // to three minutes, outlasts any combat timeout. That makes about 130
  // fights per million lines, as a raid night has.
  bool fighting = true;
  // With nothing left, the first pass through the loop flips the state, so the log opens with a
  // quiet spell. The mob and the rate set here are replaced before a fight uses them.
  size_t left = 0;
  const char* mob = kMobs[0];
  unsigned per_second = 25;
  while (out.size() < lines) {
    if (left == 0) {
      fighting = !fighting;
      if (fighting) {
        left = 3000 + rng() % 8000;
        mob = kMobs[rng() % kMobs.size()];
        per_second = 25;
        // The fight's first line gets a later second than the last line of the quiet.
        epoch += 1;
      } else {
        left = 300 + rng() % 600;
        // At about 5 lines a second, 300 lines last around a minute and 899 around three.
        per_second = 5;
      }
    }
    --left;
    // The clock moves on one line in per_second on average, so lines share seconds unevenly, and a
    // fight of 5,000 lines lasts about 200 seconds.
    if (rng() % per_second == 0) ++epoch;
    std::string msg = fighting ? CombatMessage(rng, mob) : IdleMessage(rng);
    // Only the number in parentheses follows the clock; the date in brackets is fixed text.
    out.push_back(fmt::format("({})[Tue Nov 14 22:13:20 2023] {}", epoch, msg));
  }
  return out;
}

}  // namespace vantorel::bench
