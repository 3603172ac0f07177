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
constexpr std::array kCrits = {"", "critical of ", "Legendary critical of ", "Fabled critical of ",
                               "Mythical critical of "};
constexpr std::array kAutos = {"crush", "slash", "pierce"};

std::string Amount(std::mt19937& rng) {
  const unsigned r = rng() % 100;
  if (r < 30) return fmt::format("{}", rng() % 900 + 100);
  if (r < 60) return fmt::format("{},{:03}", rng() % 900 + 1, rng() % 1000);
  if (r < 90) return fmt::format("{}.{}K", rng() % 900 + 1, rng() % 10);
  return fmt::format("{}.{:02}M", rng() % 90 + 1, rng() % 100);
}

}  // namespace

std::vector<std::string> GenerateRaidLog(size_t lines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  out.reserve(lines);
  int64_t epoch = 1700000000;
  auto pick = [&](const auto& arr) { return arr[rng() % arr.size()]; };
  for (size_t i = 0; i < lines; ++i) {
    if (rng() % 8 == 0) ++epoch;
    const std::string head = fmt::format("({})[Tue Nov 14 22:13:20 2023] ", epoch);
    const char* p = pick(kPlayers);
    const char* q = pick(kPlayers);
    const char* mob = pick(kMobs);
    const char* kind = pick(kKinds);
    const unsigned r = rng() % 100;
    std::string msg;
    if (r < 28) {  // auto-attack
      if (rng() % 2) {
        msg = fmt::format("{} {}es {} for {} {} damage.", p, rng() % 2 ? "hit" : "slash", mob,
                          Amount(rng), kind);
      } else {
        msg = fmt::format("YOU hit {} for {} {} damage.", mob, Amount(rng), kind);
      }
    } else if (r < 50) {  // ability hit, maybe critical
      const char* crit = rng() % 4 == 0 ? pick(kCrits) : "";
      msg = fmt::format("{}'s {} {}hits {} for {}{} {} damage.", p, pick(kAbilities),
                        *crit ? "critically " : "", mob, *crit ? "a " : "", std::string(crit) + Amount(rng),
                        kind);
    } else if (r < 55) {  // multi attack
      msg = fmt::format("{} multi attacks {} for {} {} and {} magic damage.", p, mob, Amount(rng),
                        kind, Amount(rng));
    } else if (r < 60) {  // mob hits a player
      msg = fmt::format("{} hits {} for {} {} damage.", mob, p, Amount(rng), kind);
    } else if (r < 70) {  // heal
      msg = fmt::format("{}'s {} {}heals {} for {} hit points.", p, pick(kHeals),
                        rng() % 5 == 0 ? "critically " : "", q, Amount(rng));
    } else if (r < 74) {  // ward with bleed-through
      msg = fmt::format(
          "{}'s Ward of Faith absorbs {} points of damage from being done to {} with {} points of "
          "damage bleeding through.",
          p, Amount(rng), q, rng() % 500);
    } else if (r < 80) {  // misses and avoids
      static constexpr std::array kAvoid = {"parries", "dodges", "blocks", "deflects", "ripostes"};
      if (rng() % 3) {
        msg = fmt::format("{} tries to {} {}, but {} {}.", mob, pick(kAutos), p, p, pick(kAvoid));
      } else {
        msg = fmt::format("YOU try to {} {} with {}, but misses.", pick(kAutos), mob, pick(kAbilities));
      }
    } else if (r < 84) {  // threat
      msg = fmt::format("{}'s Taunt increases {}'s hate with {} for {} threat.", p, p, mob, Amount(rng));
    } else if (r < 86) {  // cure
      msg = fmt::format("{}'s Cure Curse relieves Curse of Flames from {}.", p, q);
    } else if (r < 93) {  // chat
      static constexpr std::array kChat = {"says", "says to the raid party", "says to the group",
                                           "tells the guild"};
      msg = fmt::format("\\aPC -1 {0}:{0}\\/a {1}, \"inc adds on the left, {2} at 30%\"", p,
                        pick(kChat), mob);
    } else if (r < 95) {  // loot
      msg = fmt::format("{} loots \\aITEM {} {}:Void Touched Gloves\\/a from the {}.", p,
                        rng() % 100000, rng() % 100000, mob);
    } else if (r < 96) {  // roster
      msg = fmt::format("[{} {}] {} ({} Fury)", 125, "Fury", p, "Erudite");
    } else {  // other lines nobody reads
      msg = fmt::format("{} feels much better.", p);
    }
    out.push_back(head + msg);
  }
  return out;
}

}  // namespace vantorel::bench
