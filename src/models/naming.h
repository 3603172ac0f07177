#ifndef VANTOREL_MODELS_NAMING_H_
#define VANTOREL_MODELS_NAMING_H_

#include <functional>
#include <string>
#include <string_view>

// Naming rules many parts share: named mobs, zone instances, pet owners.
// (A class's archetype is ResolveArchetype in models/archetype.h.)
namespace vantorel::models {

// NameTest is a predicate of one combatant name (an ally test, a player
// test).
using NameTest = std::function<bool(std::string_view)>;

// IsNamedMob reports whether a name looks like a named mob's proper name
// rather than a common creature's: every word begins with an upper-case
// letter (any script), except that a word after the first may be one of a
// few small words ("the", "of", ...; any case) or begin with something other
// than a letter ("Guard #2"). "Unknown", "Training Dummy" and
// "Unknown Encounter" are never named.
bool IsNamedMob(std::string_view name);

// KindOf is "named" for a title that IsNamedMob accepts, else "trash".
std::string KindOf(std::string_view title);

struct ZonePart {
  std::string Name;
  std::string Instance;
};

// ZoneParts splits "Zone Name [Heroic]" into the zone name and the
// instance: the text is trimmed, then cut at its last " [" when it ends in
// "]". Otherwise the trimmed text is the name and the instance is empty.
ZonePart ZoneParts(std::string_view zone);

// PetOwner gives the owner in a name such as "Alice's wolf": the text
// before the first "'s " when there is some and the player test accepts it;
// otherwise "".
std::string PetOwner(std::string_view name, const NameTest& is_player);

// TaggedPetOwner gives the owner in a pet's name that carries its owner in
// angle brackets, as "Fluffy <Bob's pet>" (the form the line parser also
// reads for hits on one's own pet): the letters after "<" when an
// apostrophe, an optional "s", a blank and more text before the closing ">"
// follow them and the player test accepts them; otherwise "".
std::string TaggedPetOwner(std::string_view name, const NameTest& is_player);

}  // namespace vantorel::models

#endif  // VANTOREL_MODELS_NAMING_H_
