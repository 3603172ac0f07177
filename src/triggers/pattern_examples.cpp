/*
 * Holds a fixed table of worked examples for the pattern help and hands it out as a read-only
 * view. An entry's line, pattern, player, say and bar texts are input of the kind TryPattern
 * takes, while its want text tells in prose what should come back, so a change to one calls for a
 * check of the other. The entries lean on the tester's rules: case ignored, references filled from
 * groups, a hint on a miss. Patterns with backslashes are raw strings and reach the engine as
 * written; the re delimiter is needed because the raid call's pattern itself contains )", which
 * would end a plain raw string.
 */
#include "triggers/pattern.h"

namespace vantorel::triggers {

namespace {

// Each line is a line as the game writes it, time head included, so that
// trying an example shows how a pattern meets a real log line.
constexpr PatternExample kExamples[] = {
    {
        .Title = "A few words of a boss shout",
        .Line = R"re((1791155470)[Sun Oct  4 19:11:10 2026] Zarrakon shouts, "The ground trembles beneath you!")re",
        .Pattern = "the ground trembles",
        .Say = "Spread out",
        .Bar = "Spread out!",
        .Note = "A few words that only this message has are enough. Case doesn't matter.",
        .Want = "Matches.",
    },
    {
        .Title = "A question mark in the line",
        .Line = R"re((1791155472)[Sun Oct  4 19:11:12 2026] Zarrakon says, "Who will be next?")re",
        .Pattern = R"re(Who will be next\?)re",
        .Say = "Next",
        .Note = R"re(? means "optional" in a pattern: \? matches the question mark itself.)re",
        .Want = "Matches.",
    },
    {
        .Title = "One of several words",
        .Line = "(1791155475)[Sun Oct  4 19:11:15 2026] Zarrakon's breath freezes the air.",
        .Pattern = "breath (freezes|burns) the air",
        .Say = "Breath: $1",
        .Note = "A | between words in brackets matches either of them; $1 is the one that was there.",
        .Want = "Matches, and says Breath: freezes.",
    },
    {
        .Title = "Who the emote is about",
        .Line = "(1791155480)[Sun Oct  4 19:11:20 2026] Zarrakon points at Elowen and roars!",
        .Pattern = R"re(points at (?<who>\w+) and roars)re",
        .Say = "${who} run",
        .Bar = "${who}: run away",
        .Note = R"re((?<who>\w+) catches one word and names it; ${who} puts it into what is said and shown.)re",
        .Want = "Matches, and says Elowen run.",
    },
    {
        .Title = "A raid call",
        .Line = R"re((1791155483)[Sun Oct  4 19:11:23 2026] \aPC -1 Fenric:Fenric\/a says to the raid party, "curse on Daxx")re",
        .Pattern = R"re(says to the raid party, "curse on (\w+)")re",
        .Say = "Cure $1",
        .Bar = "Cure the curse on $1",
        .Note = "Groups without a name are counted from the left: $1, $2 and so on.",
        .Want = "Matches, and says Cure Daxx.",
    },
    {
        .Title = "Only when it is you",
        .Line = "(1791155486)[Sun Oct  4 19:11:26 2026] Zarrakon points at Kaelin and roars!",
        .Pattern = R"re(points at (?<YOU>\w+) and roars)re",
        .Say = "Run",
        .Player = "Kaelin",
        .Note = "A group named YOU makes the trigger go off only when it holds your character's name.",
        .Want = "Matches for Kaelin; for anyone else it would not go off.",
    },
    {
        .Title = "A number from the line",
        .Line = "(1791155490)[Sun Oct  4 19:11:30 2026] Zarrakon's Tidal Crush hits YOU for 2,978,655 crushing damage.",
        .Pattern = R"re(Tidal Crush hits YOU for ([\d,]+))re",
        .Bar = "Tidal Crush: $1",
        .Note = R"re([\d,]+ is one or more digits and commas.)re",
        .Want = "Matches, and shows Tidal Crush: 2,978,655.",
    },
    {
        .Title = "Square brackets in the line",
        .Line = "(1791155493)[Sun Oct  4 19:11:33 2026] Zarrakon gains [Enraged] and glares at the raid.",
        .Pattern = R"re(gains \[Enraged\])re",
        .Say = "Enrage",
        .Note = R"re([ and ] make a set of characters in a pattern: write \[ and \] to match them.)re",
        .Want = "Matches.",
    },
    {
        .Title = "A name written as a link",
        .Line = R"re((1791155496)[Sun Oct  4 19:11:36 2026] \aNPC 41022 Zarrakon:Zarrakon\/a begins to cast Doomcall.)re",
        .Pattern = R"re(Zarrakon\\/a begins to cast (\w+))re",
        .Say = "$1 incoming",
        .Note = R"re(Names can be links with backslashes in them: write each backslash twice, \\.)re",
        .Want = "Matches, and says Doomcall incoming.",
    },
    {
        .Title = "A part that may be missing",
        .Line = R"re((1791155499)[Sun Oct  4 19:11:39 2026] Zarrakon shouts, "Burn!")re",
        .Pattern = R"re(shouts, "Burn(?:, (?<who>\w+))?!")re",
        .Say = "Burn",
        .Bar = "Burn ${who}",
        .Note = "(?:…)? makes a part optional; a group inside it that took no part stays as written.",
        .Want = "Matches; who took no part.",
    },
    {
        .Title = "A ^ at the start",
        .Line = R"re((1791155502)[Sun Oct  4 19:11:42 2026] Zarrakon shouts, "Kneel!")re",
        .Pattern = R"re(^Zarrakon shouts)re",
        .Say = "Kneel",
        .Note = "Every log line starts with its time, so a pattern that starts with ^ never matches.",
        .Want = "No match, with a hint to drop the ^.",
    },
};

}  // namespace

// The span takes its length from the array, so a new entry shows up with no count to change, and
// static storage keeps it valid for the program's life. Order matters: an entry put in above "Who
// the emote is about" would push that one from fourth place. Fields left out are empty views. Two
// entries rest on edge cases: on "Burn!" the who group takes no part, so expandVariables skips it
// and the bar stays "Burn ${who}"; and ^Zarrakon meets a line that starts with "(", so it misses
// and noMatchHint advises dropping the ^.
std::span<const PatternExample> PatternExamples() { return kExamples; }

}  // namespace vantorel::triggers
