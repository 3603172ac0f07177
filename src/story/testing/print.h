#ifndef VANTOREL_STORY_TESTING_PRINT_H_
#define VANTOREL_STORY_TESTING_PRINT_H_

// Failures show story entries as the web pages get them. Header-only and
// used by the story's tests alone; it stays in the story's namespace so
// that GoogleTest finds it.

#include <ostream>

#include "core/json_writer.h"
#include "story/entry.h"

namespace vantorel::story {

inline void PrintTo(const Entry& e, std::ostream* os) {
  core::JSONWriter w;
  WriteJSON(w, e);
  *os << w.Take();
}

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_TESTING_PRINT_H_
