// The benchmarks' set of 500 timeline matches over the synthetic raid night.

#include "match_set.h"

#include <fmt/format.h>

namespace vantorel::bench {

namespace {

// Patterns a raid's triggers hold: boss emotes and calls, most never in
// this night, a few in it; and a few without any literal to sift by.
std::string textTrigger(int i) {
  static const char* kKinds[] = {"emote", "line", "chat"};
  const char* kind = kKinds[i % 3];
  switch (i % 50) {
    case 0: return fmt::format(R"(trigger {} /^(\w+) (\w+) (\w+)!$/ tts "x{}")", kind, i);
    case 1: return fmt::format(R"(trigger {} "inc adds" tts "x{}")", kind, i);
    case 2: return fmt::format(R"(trigger {} /(?<who>\w+) at 30%/ tts "x{}")", kind, i);
    case 3: return fmt::format(R"(trigger {} /Void Touched (\w+)/ tts "x{}")", kind, i);
    default:
      return fmt::format(R"(trigger {} /Boss{} (?:rears back|gathers power \d+)/ tts "x{}")", kind, i, i);
  }
}

}  // namespace

std::string MatchSet() {
  static const char* kAbilities[] = {"Fireball", "Ice Storm", "Backstab", "Smite", "Claw",
                                     "Rift",     "Torrent",   "Mend",     "Regrowth", "Sacrifice"};
  std::string text;
  // 300 always-on triggers in 30 sections.
  int n = 0;
  for (int b = 0; b < 30; ++b) {
    text += fmt::format("timeline \"Triggers {}\"\nstart always\n", b);
    for (int t = 0; t < 10; ++t) text += textTrigger(n++) + "\n";
  }
  // 150 entries synced by hit and use in 15 boss blocks of any zone.
  for (int b = 0; b < 15; ++b) {
    text += fmt::format("timeline \"Boss {}\"\nstart engage \"Boss {}\"\n", b, b);
    for (int e = 0; e < 10; ++e) {
      const bool mine = (b * 10 + e) % 30 == 0;  // a few of the night's own abilities
      const std::string name = mine ? kAbilities[(b + e) % 10] : fmt::format("Doom Strike {}", b * 10 + e);
      text += fmt::format("{}:{:02} \"E{}\" sync {} \"{}\"\n", e, 10 + e, e, e % 2 ? "use" : "hit", name);
    }
  }
  // The rest in blocks of another zone.
  for (int b = 0; b < 5; ++b) {
    text += fmt::format("timeline \"Elsewhere {}\"\nzone \"Another Place\"\nstart engage \"Far Boss {}\"\n", b, b);
    for (int e = 0; e < 4; ++e) text += fmt::format("0:{} \"E{}\" sync hit \"Smite\"\n", 10 + e, e);
    for (int t = 0; t < 4; ++t) text += textTrigger(1000 + b * 4 + t) + "\n";
  }
  return text;
}

}  // namespace vantorel::bench
