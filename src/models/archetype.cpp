/*
 * Finds the archetype of a class in one fixed table. The input is trimmed and folded before the
 * lookup, so " Monk " finds "monk"; a key added with a capital letter would never match.
 */
#include "models/archetype.h"

#include <unordered_map>

#include "core/strings.h"

namespace vantorel::models {

std::string ResolveArchetype(std::string_view cls) {
  // Built once, on the first call, even when threads race for it. It is never deleted, so calls
  // during program exit still find it.
  static const auto* table = new std::unordered_map<std::string, std::string>{
      {"monk", "Fighter"},       {"bruiser", "Fighter"},     {"guardian", "Fighter"},
      {"berserker", "Fighter"},  {"paladin", "Fighter"},     {"shadowknight", "Fighter"},
      {"fury", "Priest"},        {"warden", "Priest"},       {"mystic", "Priest"},
      {"defiler", "Priest"},     {"templar", "Priest"},      {"inquisitor", "Priest"},
      {"channeler", "Priest"},   {"dirge", "Scout"},         {"troubador", "Scout"},
      {"ranger", "Scout"},       {"assassin", "Scout"},      {"brigand", "Scout"},
      {"swashbuckler", "Scout"}, {"beastlord", "Scout"},     {"wizard", "Mage"},
      {"warlock", "Mage"},       {"coercer", "Mage"},        {"illusionist", "Mage"},
      {"conjuror", "Mage"},      {"necromancer", "Mage"},
  };
  auto it = table->find(core::ToLowerText(core::TrimSpace(cls)));
  return it == table->end() ? "Unknown" : it->second;
}

}  // namespace vantorel::models
