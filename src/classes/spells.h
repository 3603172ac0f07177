#ifndef VANTOREL_CLASSES_SPELLS_H_
#define VANTOREL_CLASSES_SPELLS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/embed.h"

// The game's classes and the spell table the class guesser reads: which
// classes own a spell name.
namespace vantorel::classes {

// ClassSet holds classes as bits: bit i is row i of the class table.
using ClassSet = uint32_t;

struct ClassRow {
  std::string_view Id;         // "templar"
  std::string_view Name;       // "Templar"
  std::string_view Family;     // "Cleric"
  std::string_view Archetype;  // "priest"
};

inline constexpr size_t kClassCount = 26;

// kClasses is the class table; a class's row number is its bit.
extern const std::array<ClassRow, kClassCount> kClasses;

// The 14 families in table order, each with the set of its classes.
struct Family {
  std::string_view Name;
  std::string_view Archetype;
  ClassSet Classes;
};
std::span<const Family> Families();

// The four archetypes (fighter, priest, scout, mage), each with its
// display name and the set of its classes.
struct ArchetypeGroup {
  std::string_view Key;
  std::string_view Name;
  ClassSet Classes;
};
std::span<const ArchetypeGroup> Archetypes();

// ClassBit gives the set holding the class with that id, or 0.
ClassSet ClassBit(std::string_view id);

// Copier spells make their caster cast other classes' spells; only spells
// its own classes can also cast then count. CopierClasses gives the classes
// of a lower-case copier spell name, or 0 when it is none.
ClassSet CopierClasses(std::string_view lower_name);

// SpellTable maps a lower-case spell name without rank numeral to the set
// of its classes.
using SpellTable = std::unordered_map<std::string, ClassSet>;

// ParseSpellTable reads "name<TAB>id,id,..." lines; lines without a tab or
// whose name begins with "#" are skipped, unknown ids ignored, and a spell
// with no known id left out.
SpellTable ParseSpellTable(std::string_view text);

// LookupSpell gives the classes that own a spell as the log writes it:
// none unless it begins with an upper-case letter; a copier spell gives its
// copier's classes; a trailing rank numeral ("Fireball IV") is dropped when
// the full name is not in the table.
ClassSet LookupSpell(std::string_view spell);

namespace internal {

// BuiltinSpellFiles holds the spell table compiled into the program.
std::span<const core::EmbeddedFile> BuiltinSpellFiles();

// ScopedSpellTable puts another table in place of the built-in one for its
// lifetime, so that tests do not depend on the shipped data. Not for use
// while other threads look spells up.
class ScopedSpellTable {
 public:
  explicit ScopedSpellTable(SpellTable table);
  ~ScopedSpellTable();
  ScopedSpellTable(const ScopedSpellTable&) = delete;
  ScopedSpellTable& operator=(const ScopedSpellTable&) = delete;

 private:
  SpellTable table_;
  const SpellTable* previous_;
};

}  // namespace internal

}  // namespace vantorel::classes

#endif  // VANTOREL_CLASSES_SPELLS_H_
