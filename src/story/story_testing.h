#ifndef VANTOREL_STORY_STORY_TESTING_H_
#define VANTOREL_STORY_STORY_TESTING_H_

// Test support: failures show entries as the web pages get them.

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

#endif  // VANTOREL_STORY_STORY_TESTING_H_
