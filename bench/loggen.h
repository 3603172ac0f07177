#ifndef VANTOREL_BENCH_LOGGEN_H_
#define VANTOREL_BENCH_LOGGEN_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::bench {

// GenerateRaidLog writes `lines` lines of a synthetic raid night in the
// game's format: fights (a realistic mix of auto-attacks, ability hits with
// crits and multi-attacks, heals, wards with bleed-through, misses and
// avoids, threat and cures) parted by quiet spells of chat, loot and roster
// lines long enough to end each fight, about 130 fights per million lines.
// The same seed gives the same log. Lines carry no line end.
std::vector<std::string> GenerateRaidLog(size_t lines, uint32_t seed = 1);

}  // namespace vantorel::bench

#endif  // VANTOREL_BENCH_LOGGEN_H_
