// Writes every event the whole road makes of a log, with every field, and
// every finished fight's console line and totals, so that two builds can
// be compared byte for byte on a large log:
//
//   build/bench/event_dump raid.txt 0 > a.txt
//
// The second argument picks one of four option settings (0 to 3).

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "engine/dispatcher.h"
#include "engine/report.h"
#include "regex/parser.h"
#include "story/lines.h"
#include "totals/totals.h"

namespace {

using vantorel::models::CombatEvent;

vantorel::regex::Options optionsOf(int setting) {
  vantorel::regex::Options o;
  o.MultiDamageAsOne = true;
  o.RecalcWardedHits = true;
  o.IncludeInterceptFocus = false;
  o.ACTChannelerPets = true;
  o.PowerWardsAsReplenish = false;
  switch (setting) {
    case 1:
      o.MultiDamageAsOne = false;
      o.RecalcWardedHits = false;
      break;
    case 2:
      o.IncludeInterceptFocus = true;
      o.PowerWardsAsReplenish = true;
      break;
    case 3:
      o.ACTChannelerPets = false;
      o.MultiDamageAsOne = false;
      o.PowerWardsAsReplenish = true;
      break;
    default:
      break;
  }
  return o;
}

void dump(const CombatEvent& e) {
  fmt::print("{} {} {}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\n", e.Timestamp.UnixNano(), e.UnixTime,
             vantorel::models::String(e.Type), static_cast<int>(e.Swing), vantorel::models::String(e.CriticalTier),
             e.Source, e.Target, e.Ability, e.Zone, e.IsMultiAttack, e.Amount, e.DamageType, e.Special,
             static_cast<int>(e.Fail), e.ThreatPosition, e.OutOfCombat, e.Affliction, e.IsDispel, e.BleedThrough,
             e.OnPower, e.Mitigation, e.WhoCount);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: event_dump LOG SETTING(0-3)\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::unique_ptr<vantorel::engine::Parser> road =
      vantorel::engine::New({.Parsing = optionsOf(std::stoi(argv[2])), .Tracker = {.KeepExtra = vantorel::story::Keep}},
                            {.EventCallback = [](const CombatEvent& e) { dump(e); }});
  road->SetPlayerName("Aeralyn");
  int64_t fights = 0;
  road->Fights().OnFightEnd([&fights](const vantorel::engine::FightPtr& fight) {
    fmt::print("FIGHT {}\n{}\n", vantorel::engine::FightLine(*fight, ++fights),
               vantorel::totals::Of(*fight).ToJSON());
  });
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    road->ProcessLine(line);
  }
  road->Finish();
  return 0;
}
