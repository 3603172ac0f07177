#ifndef VANTOREL_MODELS_ARCHETYPE_H_
#define VANTOREL_MODELS_ARCHETYPE_H_

#include <string>
#include <string_view>

namespace vantorel::models {

// ResolveArchetype gives a class's archetype ("Fighter", "Priest", "Scout",
// "Mage"), or "Unknown" for a class not in the table. The class is compared
// trimmed and in lower case; the table spells the bard "troubador", as the
// game's listings do.
std::string ResolveArchetype(std::string_view cls);

}  // namespace vantorel::models

#endif  // VANTOREL_MODELS_ARCHETYPE_H_
