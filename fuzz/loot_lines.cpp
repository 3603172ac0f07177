// Fuzzes the readers of loot lines, which every player near the log's
// owner can shape through item names and chat. Each line of the input is
// read by the hand-written readers and by the regular expressions they
// stand in for, and both must give the same parts; the item link finder
// must find what its expression finds. What the row reader then takes
// from a link and a source stays inside the text it came from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/re.h"
#include "core/strings.h"
#include "loot/loot_lines.h"
#include "loot/reader.h"

namespace {

namespace li = vantorel::loot::internal;

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(line).c_str());
  std::abort();
}

// inside tells whether a view lies within the text.
bool inside(std::string_view part, std::string_view text) {
  return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

void checkLink(std::string_view line) {
  static const auto link =
      vantorel::core::Regex::MustCompile(R"re(\\aITEM\s+(-?\d+)\s+(-?\d+)([^:]*):(.*?)\\/a)re");
  const std::optional<li::ItemLink> found = li::FindItemLink(line, 0);
  const std::optional<vantorel::core::RegexMatch> want = link.FindSubmatch(line);
  if (found.has_value() != want.has_value()) fail("the link finder and its expression disagree", line);
  if (!found) return;
  if (found->begin != want->begin || found->end != want->end || found->id1 != want->Group(1) ||
      found->id2 != want->Group(2) || found->extra != want->Group(3) || found->name != want->Group(4)) {
    fail("the link finder cuts the link elsewhere", line);
  }
  const std::optional<vantorel::loot::LootEntry> row = vantorel::loot::parseItemTag(line);
  if (row && (row->Quantity != 1 || row->ItemName.size() > found->name.size())) fail("a row of more than its link", line);
}

void checkLine(std::string_view line) {
  const auto same = [&](const char* what, const std::optional<li::LineParts>& hand,
                        const std::optional<li::LineParts>& pattern) {
    if (hand != pattern) fail(what, line);
    if (hand && !(inside(hand->Who, line) && inside(hand->Qty, line) && inside(hand->Item, line) &&
                  inside(hand->Source, line))) {
      fail("parts cut from outside the line", line);
    }
  };
  same("the loot reader disagrees with its expression", li::ReadLoot(line), li::ReadLootByPattern(line));
  same("the lotto reader disagrees with its expression", li::ReadLotto(line), li::ReadLottoByPattern(line));
  same("the receive reader disagrees with its expression", li::ReadReceive(line), li::ReadReceiveByPattern(line));
  checkLink(line);

  const vantorel::loot::LootedAt at = vantorel::loot::lootedAt(line, "Zone");
  const std::string_view text = vantorel::core::TrimSpace(line);
  if (at.Loc.empty() ? at.Source != text || !at.Zone.empty() : at.Loc.size() != 3) fail("a source split wrong", line);
  if (at.Source.size() + at.Zone.size() > text.size()) fail("a source longer than its text", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A log line never holds a line feed: each line of the input is one.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    checkLine(text.substr(start, end - start));
    start = end + 1;
  }
  // A message with a line feed, which no log line holds, reads the same
  // too: the hand readers leave it to the expressions.
  if (text.find('\n') != std::string_view::npos) {
    const std::string message(text);
    if (li::ReadLoot(message) != li::ReadLootByPattern(message) ||
        li::ReadLotto(message) != li::ReadLottoByPattern(message) ||
        li::ReadReceive(message) != li::ReadReceiveByPattern(message)) {
      fail("a reader disagrees on a message with a line feed", message);
    }
  }
  return 0;
}
