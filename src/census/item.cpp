/*
 * Turns the tab-separated item table into a map from item id to item, for an open stream or for
 * the copy embedded in the program. A read is all or nothing: the first bad line ends it with an
 * error that carries the line's number, and no partial table comes back. The embedded copy goes
 * through the same reader once, and its outcome, table or error text, stays in one static object
 * behind both accessors, so either may be called first.
 */
#include "census/item.h"

#include <iterator>
#include <limits>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "census/embedded.h"
#include "core/numbers.h"
#include "core/strings.h"

namespace vantorel::census {

namespace {

// parseID reads a decimal unsigned 32-bit number, nothing but digits, with
// the number parser's usual wording for what it refuses.
core::Result<uint32_t> parseID(std::string_view s) {
  auto fail = [s](std::string_view why) {
    return core::Fail(fmt::format("strconv.ParseUint: parsing {}: {}", core::Quote(s), why));
  };
  if (s.empty()) return fail("invalid syntax");
  uint64_t v = 0;
  bool range = false;
  for (char c : s) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    // Past the limit v is left alone, so a long run of digits cannot wrap uint64_t back into
    // range. The loop still goes on, so "99999999999x" is reported as invalid syntax, not as out
    // of range.
    if (!range) v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > std::numeric_limits<uint32_t>::max()) range = true;
  }
  if (range) return fail("value out of range");
  return static_cast<uint32_t>(v);
}

}  // namespace

core::Result<ItemTable> ReadItems(std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return core::Fail("read error");
  ItemTable table;
  int number = 0;
  for (std::string_view line : core::Split(text, "\n")) {
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string_view> f = core::Split(line, "\t");
    if (f.size() != 7) return core::Fail(fmt::format("line {}: {} fields, want 7", number, f.size()));
    auto id = parseID(f[0]);
    if (!id) return core::Fail(fmt::format("line {}: {}", number, id.error().message()));
    CensusItem item;
    item.ID = *id;
    item.Tier = std::string(f[1]);
    item.Type = std::string(f[2]);
    item.Slot = std::string(f[3]);
    // Unlike a bad id, a level that does not parse is no error.
    item.ItemLevel = core::ParseInt(f[4]).value_or(0);
    item.IsHeirloom = f[5] == "1";
    item.DisplayName = std::string(f[6]);
    table.insert_or_assign(item.ID, std::move(item));
  }
  return table;
}

namespace {

struct ShippedTable {
  ItemTable table;
  std::string error;
};

const ShippedTable& shipped() {
  // The language runs this initialiser once, even when several threads make the first call
  // together.
  static const ShippedTable t = [] {
    ShippedTable out;
    std::string_view data;
    for (const core::EmbeddedFile& f : EmbeddedItems()) {
      if (f.Name == "items.tsv") data = f.Data;
    }
    std::istringstream in{std::string(data)};
    auto read = ReadItems(in);
    if (read) {
      out.table = std::move(*read);
    } else {
      out.error = "census: items.tsv: " + read.error().message();
    }
    return out;
  }();
  return t;
}

}  // namespace

const ItemTable& Shipped() { return shipped().table; }

const std::string& ShippedError() { return shipped().error; }

}  // namespace vantorel::census
