#ifndef VANTOREL_STORY_ENTRY_H_
#define VANTOREL_STORY_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace vantorel::story {

// Entry is one line of a fight's story.
struct Entry {
  double T = 0;  // seconds from the fight's start, negative before it
  // "says", "warning", "control", "ability", "joins", "death" or "killed".
  std::string Kind;
  std::string Text;                // the line as shown
  std::vector<std::string> Names;  // the combatants the entry is about
  int64_t Hits = 0;                // uses in an ability burst
  double Lasts = 0;                // length of an ability burst in seconds
  std::string Effect;              // "damage", "curable" or "damage, curable"
  int64_t Cured = 0;               // how often the ability's affliction was cured

  bool operator==(const Entry&) const = default;
};

// WriteJSON writes an entry as the web pages read it: "t", "kind", "text",
// "names" (null when there are none), then "hits", "lasts", "effect" and
// "cured", each left out when zero or empty.
void WriteJSON(core::JSONWriter& w, const Entry& e);

// writeList writes a member holding a list of story records, or null when
// the list is empty.
template <typename T>
void writeList(core::JSONWriter& w, std::string_view key, const std::vector<T>& items) {
  w.Key(key);
  if (items.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& item : items) WriteJSON(w, item);
  w.EndArray();
}

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_ENTRY_H_
