#ifndef VANTOREL_TIMELINE_CLASS_WORDS_H_
#define VANTOREL_TIMELINE_CLASS_WORDS_H_

#include <optional>
#include <string_view>

#include "classes/learner.h"

// Class words limit guides, sections and lines to the player's class: a
// class ("Defiler"), a pair of classes ("Shaman") or an archetype
// ("Priest"). These lookups read the engine's class table; every
// comparison ignores case.
namespace vantorel::timeline {

// KnownClassWord reports whether the word is a class, pair or archetype
// name. The word is not trimmed.
bool KnownClassWord(std::string_view word);

namespace internal {

// classByName finds the class of that name, the name trimmed of white
// space: Name, Class and Archetype from its row, Spells 0. Pair and
// archetype names are no class names here.
std::optional<classes::Guess> classByName(std::string_view name);

// classFits reports whether the class record is, or belongs to, the word:
// its own name, its archetype's name, or the class or pair name of the row
// whose key is exactly its Class. A record with an unknown key fits only
// its Name and its archetype's name.
bool classFits(const classes::Guess& g, std::string_view word);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_CLASS_WORDS_H_
