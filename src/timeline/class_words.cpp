/*
 * Matches words against the class table, where a row carries a class's name, its pair and the key
 * of its archetype. Archetype names are looked up through that key, so they count as words only by
 * way of a class row.
 */
#include "timeline/class_words.h"

#include <string>

#include "classes/spells.h"
#include "core/strings.h"

namespace vantorel::timeline {

namespace {

// archetypeName gives the display name of an archetype key; an unknown key
// has the empty name.
std::string_view archetypeName(std::string_view key) {
  for (const classes::ArchetypeGroup& a : classes::Archetypes()) {
    if (a.Key == key) return a.Name;
  }
  return {};
}

}  // namespace

bool KnownClassWord(std::string_view word) {
  for (const classes::ClassRow& row : classes::kClasses) {
    // A row's archetype key should be one Archetypes() lists: an unknown key gives an empty name,
    // which an empty word would equal.
    if (core::EqualFold(row.Name, word) || core::EqualFold(row.Family, word) ||
        core::EqualFold(archetypeName(row.Archetype), word)) {
      return true;
    }
  }
  return false;
}

namespace internal {

std::optional<classes::Guess> classByName(std::string_view name) {
  name = core::TrimSpace(name);
  for (const classes::ClassRow& row : classes::kClasses) {
    if (core::EqualFold(row.Name, name)) {
      return classes::Guess{std::string(row.Name), std::string(row.Id), std::string(row.Archetype), 0};
    }
  }
  return std::nullopt;
}

bool classFits(const classes::Guess& g, std::string_view word) {
  // The record's own name and archetype are tried before the table, so they need no matching row.
  if (core::EqualFold(word, g.Name) || core::EqualFold(word, archetypeName(g.Archetype))) return true;
  for (const classes::ClassRow& row : classes::kClasses) {
    if (row.Id == g.Class && (core::EqualFold(row.Name, word) || core::EqualFold(row.Family, word))) return true;
  }
  return false;
}

}  // namespace internal

}  // namespace vantorel::timeline
