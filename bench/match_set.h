#ifndef VANTOREL_BENCH_MATCH_SET_H_
#define VANTOREL_BENCH_MATCH_SET_H_

#include <string>

namespace vantorel::bench {

// MatchSet is the text of the benchmarks' 500 timeline matches: about 300
// always-on line, emote and chat triggers, about 150 entries synced by hit
// and use, the rest in blocks of another zone.
std::string MatchSet();

}  // namespace vantorel::bench

#endif  // VANTOREL_BENCH_MATCH_SET_H_
