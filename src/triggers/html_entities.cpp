// The table of named references is a data file compiled into the program
// (data/html_entities.tsv), read into a sorted list on first use.
#include "triggers/html_entities.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>
#include <vector>

#include "core/embed.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::triggers::internal {

namespace {

struct Entity {
  std::string name;
  std::string text;
};

// readEntities reads the table's lines: the name, a tab, the text's code
// points in hex; lines opening with "#" are comments. The file is sorted
// by name in byte order.
std::vector<Entity> readEntities() {
  std::vector<Entity> out;
  for (const core::EmbeddedFile& file : EmbeddedEntities()) {
    std::string_view rest = file.Data;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      const size_t tab = line.find('\t');
      if (line.empty() || line.front() == '#' || tab == std::string_view::npos) continue;
      Entity e{.name = std::string(line.substr(0, tab)), .text = {}};
      for (std::string_view hex : core::Fields(line.substr(tab + 1))) {
        uint32_t rune = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), rune, 16);
        core::utf8::AppendRune(e.text, static_cast<char32_t>(rune));
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

const std::vector<Entity>& entities() {
  static const std::vector<Entity> table = readEntities();
  return table;
}

}  // namespace

std::optional<std::string_view> htmlEntity(std::string_view name) {
  const std::vector<Entity>& table = entities();
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const Entity& e, std::string_view n) { return e.name < n; });
  if (it == table.end() || it->name != name) return std::nullopt;
  return std::string_view(it->text);
}

}  // namespace vantorel::triggers::internal
