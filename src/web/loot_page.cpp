/*
 * Formats loot entries as JSON rows for the page and as comma- or tab-separated text for export,
 * and stores the points and note typed for a row. The page is rendered without rows; they come
 * from /loot/data, built by lootRow. Each row carries its lootGroup key, and the export compares
 * that same key with its "g" parameter to pick one run, so both sides must build it alike. The
 * data and export handlers take a list of entries from the engine and format that list, while the
 * tag handler answers with what the engine returned.
 */
#include "web/loot_page.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json_writer.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "core/time.h"
#include "loot/engine.h"
#include "web/download_name.h"
#include "web/guard.h"
#include "web/loot_family.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/view.h"

#ifndef VANTOREL_ITEM_SITE
#define VANTOREL_ITEM_SITE ""
#endif

namespace vantorel::web {

namespace {

constexpr std::string_view kNoLoot = "no loot";
constexpr std::string_view kPointsNotNumber = "points must be a number";
constexpr std::string_view kNoSuchZoneRun = "no such zone run";

// The column names of the export, in order.
constexpr std::string_view kColumns[] = {"id",     "date",  "time",   "zone",       "player", "item",   "item id",
                                         "how",    "source", "amount", "tier", "adornments", "points", "note"};

// The export's date column and the fallback group key share this format, so a row without an entry
// time is found under the date it is exported with.
std::string localDay(core::Time t) { return t.Format("%Y-%m-%d"); }

// field writes one field, quoted when it holds the separator, a quote, a
// line break or begins with white space; quotes inside are doubled.
void field(std::string& out, std::string_view s, char sep) {
  // TrimSpace returns a view into s, so a moved start pointer means leading white space was
  // dropped. Text that is all white space is tested apart through the empty result. White space at
  // the end alone does not cause quoting.
  const std::string_view trimmed = core::TrimSpace(s);
  const bool quote = s.find_first_of(std::string{sep, '"', '\r', '\n'}) != std::string_view::npos ||
                     (!s.empty() && (trimmed.empty() || trimmed.data() != s.data()));
  if (!quote) {
    out.append(s);
    return;
  }
  out.push_back('"');
  for (char c : s) {
    // For example, Amber, "Scrying" Stone is written as "Amber, ""Scrying"" Stone".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string adornments(const loot::LootEntry& e) {
  std::vector<std::string> names;
  // An adornment without a name is listed by its census number, so the cell still tells which one
  // it was.
  for (const loot::Adornment& a : e.Adorns) names.push_back(a.Name.empty() ? std::to_string(a.CensusID) : a.Name);
  return core::Join(names, "; ");
}

// points writes a number in the shortest form that reads back to it,
// without an exponent.
std::string points(const std::optional<double>& p) {
  // Missing, NaN and infinite points all give an empty cell, while 0 is written as a number.
  if (!p || !std::isfinite(*p)) return {};
  return core::FormatFloat(*p, 'f', -1);
}

void writeJSONBody(Response& w, std::string body) {
  w.headers.Set("Content-Type", "application/json");
  w.body = std::move(body);
}

}  // namespace

std::string_view builtItemSite() { return VANTOREL_ITEM_SITE; }

std::string validItemSite(std::string_view site) {
  site = core::TrimSpace(site);
  while (site.ends_with('/')) site.remove_suffix(1);
  std::string_view rest;
  if (site.starts_with("https://")) {
    rest = site.substr(8);
  } else if (site.starts_with("http://")) {
    rest = site.substr(7);
  } else {
    return {};
  }
  if (rest.empty()) return {};
  // The list of allowed characters leaves room for host names, ports and bracketed IPv6 addresses.
  // A slash, "?", "@" or quote makes the whole text invalid rather than being cut off.
  for (char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return {};
  }
  return std::string(site);
}

std::string tierClass(std::string_view tier) {
  const std::string t = core::ToUpperText(core::TrimSpace(tier));
  // Words are searched anywhere in the text, so the order of the tests below decides mixed tiers.
  // "MASTERCRAFTED FABLED" has to meet FABLED before MASTERCRAFTED, or it would come out as
  // tier-legendary.
  auto has = [&](std::string_view w) { return t.find(w) != std::string::npos; };
  if (has("CELESTIAL")) return "tier-celestial";
  if (has("ETHEREAL")) return "tier-ethereal";
  if (has("MYTHICAL")) return "tier-mythical";
  if (has("FABLED")) return "tier-fabled";
  if (has("LEGENDARY") || has("MASTERCRAFTED")) return "tier-legendary";
  if (has("TREASURED")) return "tier-treasured";
  if (has("HANDCRAFTED")) return "tier-handcrafted";
  return {};
}

std::string tierName(std::string_view tier) {
  // The words below are views into this string, so it has to stay alive and unchanged until the
  // loop has copied them.
  const std::string lower = core::ToLowerText(tier);
  const std::vector<std::string_view> words = core::Fields(lower);
  if (words.empty() || words.front() == "unknown") return {};
  std::vector<std::string> out;
  for (std::string_view w : words) {
    std::string word(w);
    // Tier words are ASCII; a word that is not keeps its first letter.
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    out.push_back(std::move(word));
  }
  return core::Join(out, " ");
}

std::string lootGroup(const loot::LootEntry& e) {
  // Gives for example "Halls of Fate [Heroic]|1699999000" with an entry time and "Halls of Fate
  // [Heroic]|2023-11-14" without one.
  if (!e.ZoneEntered.IsZero()) return fmt::format("{}|{}", e.Zone, e.ZoneEntered.Unix());
  return fmt::format("{}|{}", e.Zone, localDay(e.Timestamp));
}

std::string lootHow(const loot::LootEntry& e) {
  std::string how = e.How();
  if (how == loot::kWonLotto) return "Lotto";
  return how;
}

std::string lootRow(const loot::LootEntry& e) {
  core::JSONWriter w;
  w.BeginObject();
  w.Field("id", e.ID);
  w.Field("g", lootGroup(e));
  w.Field("t", e.Timestamp.Unix());
  // Optional values are left out instead of being written as zero or empty, so a reader of the
  // JSON has to test whether "run", "census", "tier", "tc", "ad", "pts" and "note" are there.
  if (!e.ZoneEntered.IsZero()) w.Field("run", e.ZoneEntered.Unix());
  w.Field("zone", e.Zone);
  w.Field("who", e.Player);
  w.Field("item", e.ItemName);
  if (e.CensusID != 0) w.Key("census").Uint(e.CensusID);
  w.Field("link", e.Link());
  w.Field("qty", e.Quantity);
  w.Field("how", lootHow(e));
  w.Field("src", e.Source);
  w.Field("tier", tierName(e.Tier), core::Omit::kEmpty);
  // Unlike the tier text, the rank is written for an unknown tier too, as 0, so rows can be
  // compared by it without a test for the key.
  w.Field("rank", static_cast<int64_t>(loot::TierRank(e.Tier)));
  w.Field("tc", tierClass(e.Tier), core::Omit::kEmpty);
  if (!e.Adorns.empty()) {
    w.Key("ad").BeginArray();
    for (const loot::Adornment& a : e.Adorns) {
      w.BeginObject();
      w.Field("n", a.Name);
      w.Key("census").Uint(a.CensusID);
      w.Field("tc", tierClass(a.Tier), core::Omit::kEmpty);
      w.EndObject();
    }
    w.EndArray();
  }
  // JSON has no NaN or infinity, so such points are dropped. The test is on the optional, not on
  // the number, so 0 points are still written.
  if (e.Points && std::isfinite(*e.Points)) w.Key("pts").Number(*e.Points);
  w.Field("note", e.Note, core::Omit::kEmpty);
  w.EndObject();
  return w.Take();
}

std::string csvText(std::string_view s) {
  // Only the first character counts: "-1" becomes "'-1", while "a=b" stays as it is.
  if (s.starts_with('=') || s.starts_with('+') || s.starts_with('-') || s.starts_with('@')) {
    return "'" + std::string(s);
  }
  return std::string(s);
}

std::string writeLootTable(const std::vector<loot::LootEntry>& rows, char sep) {
  std::string out;
  auto line = [&](const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out.push_back(sep);
      field(out, fields[i], sep);
    }
    out.push_back('\n');
  };
  // The column names go through the same lambda as the rows, so they get the same separator and
  // quoting.
  line(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  for (const loot::LootEntry& e : rows) {
    // The values have to stay in the order and number of kColumns, since nothing checks the two
    // against each other. A new column needs a change in both places.
    line({e.ID, localDay(e.Timestamp), e.Timestamp.Format("%H:%M:%S"), e.Zone, e.Player, e.ItemName,
          std::to_string(e.CensusID), lootHow(e), e.Source, std::to_string(e.Quantity), tierName(e.Tier),
          adornments(e), points(e.Points), csvText(e.Note)});
  }
  return out;
}

void LootFamily::Register(RouteTable& table) const {
  table.Add("GET", "/loot", "handleLootPage", this, &LootFamily::handleLootPage);
  // The rows and the export can grow with the ledger, so these two routes are wrapped in gzipped;
  // the page and the tag route are not.
  table.Add("GET", "/loot/data", "handleLootData",
            gzipped(memberHandler(this, &LootFamily::handleLootData)));
  table.Add("POST", "/loot/tag", "handleLootTag", this, &LootFamily::handleLootTag);
  table.Add("GET", "/loot/csv", "handleLootCSV",
            gzipped(memberHandler(this, &LootFamily::handleLootCSV)));
}

void LootFamily::handleLootPage(const Request& r, Response& w) const {
  View data;
  data.set("itemSite", itemSite_);
  pages_.render(w, r, "loot", "loot", "Loot", &data);
}

void LootFamily::handleLootData(const Request&, Response& w) const {
  std::string body = R"({"rows":[)";
  // Without an engine the loop is skipped and the body closes as {"rows":[]}, which still parses
  // as an empty list.
  if (engine_ != nullptr) {
    const std::vector<loot::LootEntry> rows = engine_->Entries();
    // Walking backward puts the engine's last entry first. The comma goes before each row but the
    // first, so the array never ends in one.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (it != rows.rbegin()) body.push_back(',');
      body += lootRow(*it);
    }
  }
  body += "]}";
  writeJSONBody(w, std::move(body));
}

void LootFamily::handleLootTag(const Request& r, Response& w) const {
  if (engine_ == nullptr) return Error(w, 404, kNoLoot);
  const auto form = parseForm(r.body);
  // A missing field and a form that could not be parsed both read as empty text.
  auto value = [&](const char* key) -> std::string {
    if (!form) return {};
    const auto it = form->find(key);
    return it == form->end() ? std::string() : it->second;
  };
  std::optional<double> pts;
  // The text is copied while the string returned by value is still alive; a view kept from
  // TrimSpace would dangle after this statement.
  std::string text(core::TrimSpace(value("points")));
  // Blank points leave pts unset, which is how a reader clears them. A comma is taken as the
  // decimal sign: "2,5" becomes 2.5, while "1,000.5" turns into "1.000.5" and is refused as no
  // number.
  if (!text.empty()) {
    for (char& c : text) {
      if (c == ',') c = '.';
    }
    auto parsed = core::ParseFloat(text);
    if (!parsed || !std::isfinite(*parsed)) return Error(w, 400, kPointsNotNumber);
    pts = *parsed;
  }
  auto tag = engine_->SetTag(value("id"), pts, value("note"));
  // An unknown row is 404; other failures, such as a tag file that can't be written, are 400 with
  // the engine's own message.
  if (!tag) return Error(w, loot::IsNoSuchLootRow(tag.error()) ? 404 : 400, tag.error().message());
  core::JSONWriter out;
  // The reply is built from the returned tag, not from the request, so a note sent as " won "
  // comes back as "won". Here "pts" is present even when cleared, as null, unlike in lootRow.
  out.BeginObject().Field("note", tag->Note).Key("pts");
  if (tag->Points) {
    out.Number(*tag->Points);
  } else {
    out.Null();
  }
  out.EndObject();
  writeJSONBody(w, out.Take());
}

void LootFamily::handleLootCSV(const Request& r, Response& w) const {
  std::vector<loot::LootEntry> rows;
  if (engine_ != nullptr) rows = engine_->Entries();
  const std::string group = r.Query("g");
  std::string title;
  if (group.empty()) {
    title = "Loot everything " + localDay(core::Time::Now());
  } else {
    // Filtering comes before the test for empty, so an unknown run is 404, while an export of
    // everything with no rows still gives the column names.
    std::erase_if(rows, [&](const loot::LootEntry& e) { return lootGroup(e) != group; });
    if (rows.empty()) return Error(w, 404, kNoSuchZoneRun);
    const loot::LootEntry& first = rows.front();
    // The title follows the same choice as lootGroup: the entry time if there is one, else the
    // time of the run's first remaining row.
    const core::Time at = first.ZoneEntered.IsZero() ? first.Timestamp : first.ZoneEntered;
    title = fmt::format("Loot {} {}", first.Zone, at.Format("%Y-%m-%d %H%M"));
  }
  const std::string table = writeLootTable(rows, r.Query("sep") == "tab" ? '\t' : ',');
  // The tab form goes out without a file name or byte order mark, as plain text to read or copy;
  // other values of "sep" fall through to the CSV download.
  if (r.Query("sep") == "tab") {
    w.headers.Set("Content-Type", "text/tab-separated-values; charset=utf-8");
    w.body = table;
    return;
  }
  std::string name = logFileName(title, core::Time());
  // Swaps a ".txt" ending for ".csv", so the name does not end in both.
  if (name.ends_with(".txt")) name.resize(name.size() - 4);
  name += ".csv";
  w.headers.Set("Content-Type", "text/csv; charset=utf-8");
  w.headers.Set("Content-Disposition", attachmentHeader(name));
  // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding; without it letters beyond ASCII may show wrongly.
  w.body = "\xEF\xBB\xBF" + table;
}

}  // namespace vantorel::web
