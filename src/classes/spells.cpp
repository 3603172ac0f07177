/*
 * Answers which classes own a spell name, with class sets held as bit masks. One ordered class
 * list feeds lookup tables for ids, families, archetypes and copier spells, built together on
 * first use. Spell tables are parsed from text, and the parser turns ids into bits through those
 * same tables. A lookup lower-cases the name, tries the copier spells, then the spell table in
 * force, then the name without its rank numeral. An atomic pointer chooses between the built-in
 * table and a temporary replacement.
 */
#include "classes/spells.h"

#include <atomic>
#include <vector>

#include "core/strings.h"

namespace vantorel::classes {

// Row order is data: row i becomes bit i, so guardian is 1 and necromancer, row 25, is 1 << 25.
// Rows of one family, and of one archetype, must stay adjacent, because tables() opens a new group
// whenever the value differs from the row before.
const std::array<ClassRow, kClassCount> kClasses = {{
    {"guardian", "Guardian", "Warrior", "fighter"},
    {"berserker", "Berserker", "Warrior", "fighter"},
    {"monk", "Monk", "Brawler", "fighter"},
    {"bruiser", "Bruiser", "Brawler", "fighter"},
    {"paladin", "Paladin", "Crusader", "fighter"},
    {"shadowknight", "Shadowknight", "Crusader", "fighter"},
    {"templar", "Templar", "Cleric", "priest"},
    {"inquisitor", "Inquisitor", "Cleric", "priest"},
    {"warden", "Warden", "Druid", "priest"},
    {"fury", "Fury", "Druid", "priest"},
    {"mystic", "Mystic", "Shaman", "priest"},
    {"defiler", "Defiler", "Shaman", "priest"},
    {"channeler", "Channeler", "Channeler", "priest"},
    {"troubador", "Troubador", "Bard", "scout"},
    {"dirge", "Dirge", "Bard", "scout"},
    {"swashbuckler", "Swashbuckler", "Rogue", "scout"},
    {"brigand", "Brigand", "Rogue", "scout"},
    {"ranger", "Ranger", "Predator", "scout"},
    {"assassin", "Assassin", "Predator", "scout"},
    {"beastlord", "Beastlord", "Beastlord", "scout"},
    {"illusionist", "Illusionist", "Enchanter", "mage"},
    {"coercer", "Coercer", "Enchanter", "mage"},
    {"wizard", "Wizard", "Sorcerer", "mage"},
    {"warlock", "Warlock", "Sorcerer", "mage"},
    {"conjuror", "Conjuror", "Summoner", "mage"},
    {"necromancer", "Necromancer", "Summoner", "mage"},
}};

namespace {

struct Copier {
  std::string_view name;
  std::array<std::string_view, 2> classes;
};

// Temporal Mimicry lets an enchanter cast a groupmate's spells.
constexpr std::array<Copier, 1> kCopiers = {{{"temporal mimicry", {"coercer", "illusionist"}}}};

// Derived tables, built once on first use.
struct Tables {
  std::unordered_map<std::string_view, ClassSet> byId;
  std::vector<Family> families;
  std::vector<ArchetypeGroup> archetypes;
  std::unordered_map<std::string_view, ClassSet> copiers;
};

const Tables& tables() {
  static const Tables built = [] {
    Tables t;
    for (size_t i = 0; i < kClasses.size(); ++i) {
      const ClassRow& row = kClasses[i];
      const ClassSet bit = ClassSet{1} << i;
      t.byId.emplace(row.Id, bit);
      // Only the last group is compared. Row 7, inquisitor, still says Cleric and joins templar's
      // group, giving 64 | 128 = 192; row 8 says Druid and opens the next group.
      if (t.families.empty() || t.families.back().Name != row.Family) {
        t.families.push_back(Family{row.Family, row.Archetype, 0});
      }
      t.families.back().Classes |= bit;
      if (t.archetypes.empty() || t.archetypes.back().Key != row.Archetype) {
        t.archetypes.push_back(ArchetypeGroup{row.Archetype, "", 0});
      }
      t.archetypes.back().Classes |= bit;
    }
    for (ArchetypeGroup& a : t.archetypes) {
      if (a.Key == "fighter") a.Name = "Fighter";
      if (a.Key == "priest") a.Name = "Priest";
      if (a.Key == "scout") a.Name = "Scout";
      if (a.Key == "mage") a.Name = "Mage";
    }
    for (const Copier& c : kCopiers) {
      ClassSet set = 0;
      // at() throws for an id that is not in the class table, so this loop has to run after byId
      // is filled.
      for (std::string_view id : c.classes) set |= t.byId.at(id);
      t.copiers.emplace(c.name, set);
    }
    return t;
  }();
  return built;
}

// Null means the built-in table is in force. The pointer does not own its table; the
// ScopedSpellTable that set it does.
std::atomic<const SpellTable*> g_override{nullptr};

const SpellTable& builtinSpells() {
  static const SpellTable table = [] {
    SpellTable t;
    // merge keeps an entry already present, so a name found in two files keeps the classes of the
    // earlier file.
    for (const core::EmbeddedFile& f : internal::BuiltinSpellFiles()) t.merge(ParseSpellTable(f.Data));
    return t;
  }();
  return table;
}

const SpellTable& spells() {
  const SpellTable* o = g_override.load(std::memory_order_acquire);
  return o != nullptr ? *o : builtinSpells();
}

// A rank numeral such as "iv" or "xii", lower-cased.
bool isRankNumeral(std::string_view s) {
  return !s.empty() && s.find_first_not_of("ivxlc") == std::string_view::npos;
}

}  // namespace

std::span<const Family> Families() { return tables().families; }

std::span<const ArchetypeGroup> Archetypes() { return tables().archetypes; }

ClassSet ClassBit(std::string_view id) {
  const auto& by_id = tables().byId;
  auto it = by_id.find(id);
  return it == by_id.end() ? 0 : it->second;
}

ClassSet CopierClasses(std::string_view lower_name) {
  const auto& copiers = tables().copiers;
  auto it = copiers.find(lower_name);
  return it == copiers.end() ? 0 : it->second;
}

SpellTable ParseSpellTable(std::string_view text) {
  SpellTable table;
  for (std::string_view line : core::Split(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, tab);
    if (!name.empty() && name.front() == '#') continue;
    ClassSet set = 0;
    for (std::string_view id : core::Split(line.substr(tab + 1), ",")) set |= ClassBit(core::TrimSpace(id));
    // Within one text the last line for a name wins. The name is stored as written, so it must
    // already be lower case for LookupSpell to find it.
    if (set != 0) table.insert_or_assign(std::string(name), set);
  }
  return table;
}

ClassSet LookupSpell(std::string_view spell) {
  if (!core::IsUpperFirst(spell)) return 0;
  const std::string lower = core::ToLowerText(spell);
  if (ClassSet c = CopierClasses(lower); c != 0) return c;
  const SpellTable& table = spells();
  if (auto it = table.find(lower); it != table.end()) return it->second;
  const size_t blank = lower.rfind(' ');
  // For "Ice Comet V" without an entry of its own, rfind gives 9, the tail "v" is a numeral and
  // "ice comet" is looked up. A trailing space leaves an empty tail, which isRankNumeral refuses.
  if (blank != std::string::npos && blank > 0 && isRankNumeral(std::string_view(lower).substr(blank + 1))) {
    if (auto it = table.find(lower.substr(0, blank)); it != table.end()) return it->second;
  }
  return 0;
}

namespace internal {

// previous_ is set from the address of table_, which the class declares first and so initialises
// first. Keeping the old pointer lets scopes nest, provided they end in reverse order.
ScopedSpellTable::ScopedSpellTable(SpellTable table)
    : table_(std::move(table)), previous_(g_override.exchange(&table_, std::memory_order_acq_rel)) {}

ScopedSpellTable::~ScopedSpellTable() { g_override.store(previous_, std::memory_order_release); }

}  // namespace internal

}  // namespace vantorel::classes
