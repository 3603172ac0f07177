#ifndef VANTOREL_TIMELINE_DRAFT_WRITE_H_
#define VANTOREL_TIMELINE_DRAFT_WRITE_H_

#include <string>
#include <string_view>
#include <vector>

#include "timeline/draft.h"

// Writing a draft as a guide: front matter with the zone, a heading, the
// pulls used, and the boss's section whose timeline block holds the
// cycles, the one-shots and a commented list of what was left out.
namespace vantorel::timeline::internal {

// writeDraft writes the draft and its analysis as a guide. It reorders the
// analysis in place, as later readers of it expect: each cycle's members
// sorted by time, those at the same moment as the one before removed;
// the one-shots by time; the fits with no steady period by casts, most
// first.
std::string writeDraft(const Draft& d, Analysis& a);

// draftClock writes seconds as minutes and seconds, with a tenth when
// there is one: 70.5 is "1:10.5"; below 0 counts as 0.
std::string draftClock(double secs);
// round1 writes a number with at most one decimal: 180 is "180".
std::string round1(double x);
// pullStart writes a pull's start in local time, as "Mar 5 21:07".
std::string pullStart(core::Time t);

// withNote tells how a cycle keeps step inside its slower one; empty when
// it has none.
std::string withNote(const Fit& cycle);
// entryClauses gives what follows an entry's name: the sync or seen
// match, the window when it is wider than 3 s, and "?" for a signal that
// often skips.
std::string entryClauses(const Fit& f, std::string_view name, bool maySync, bool alone, double jitter,
                         double spread);
// shortMatch writes a boss's hit or a cure under the entry's own name as
// just "hit" or "cure"; any other match whole.
std::string shortMatch(const Signal& s, std::string_view name);

// StopsEarly tells whether a signal stops partway through the pulls, and
// at about what time.
struct StopsEarly {
  bool early = false;
  double at = 0;
};
StopsEarly stopsEarly(const Fit& f, const std::vector<DraftPull>& pulls);
// missed lists the expected casts that did not come, between a pull's
// first and last; empty when none is missing.
std::string missed(const Fit& f, const std::vector<DraftPull>& pulls);
// gapRange gives the smallest and largest step between casts in a pull,
// "none" when there are no steps.
std::string gapRange(const Signal& s);

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_DRAFT_WRITE_H_
