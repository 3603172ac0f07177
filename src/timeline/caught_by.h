#ifndef VANTOREL_TIMELINE_CAUGHT_BY_H_
#define VANTOREL_TIMELINE_CAUGHT_BY_H_

#include <string_view>

#include "timeline/model.h"

namespace vantorel::timeline {

// CaughtBy gives the first of the blocks that already reacts to a line
// whose message is `sample` with a text match (emote or line) of a trigger
// or when line that is not off, or of an entry's sync or seen line; none
// (nullptr) when no block does. The sample is matched exactly as it comes,
// links and all, with no player's name known.
const Timeline* CaughtBy(const Timelines& blocks, std::string_view sample);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_CAUGHT_BY_H_
