#ifndef VANTOREL_TRIGGERS_HTML_ENTITIES_H_
#define VANTOREL_TRIGGERS_HTML_ENTITIES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embed.h"

// HTML character references, as ACT XML values carry them.
namespace vantorel::triggers::internal {

// htmlEntity gives the text of a named reference of HTML 5, its name given
// as written after "&" ("amp;", or "amp" for the old names that may stand
// without ";"); none for a name the standard doesn't list.
std::optional<std::string_view> htmlEntity(std::string_view name);

// EmbeddedEntities is the table's data file as compiled into the program.
std::span<const core::EmbeddedFile> EmbeddedEntities();

}  // namespace vantorel::triggers::internal

#endif  // VANTOREL_TRIGGERS_HTML_ENTITIES_H_
