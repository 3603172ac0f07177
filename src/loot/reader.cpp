#include "loot/reader.h"

#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/numbers.h"
#include "core/re.h"
#include "core/strings.h"
#include "loot/loot_lines.h"

namespace vantorel::loot {
namespace {

constexpr std::string_view kItemMark = engine::kItemLinkMarker;
constexpr std::string_view kLootingWord = " looting ";
constexpr std::string_view kHasSet = " has set ";
constexpr std::string_view kUnknownZone = "Unknown Zone";
constexpr auto kAdornmentBack = std::chrono::seconds(30);

// Words that, outside the item links, mark a line holding a link as no
// loot of ours: coin loot, need-or-greed rolls, items moved into bags,
// the game's loot confirmations and group countdowns.
constexpr std::array<std::string_view, 12> kIgnoredWords = {
    "platinum",         "gold",          "silver",       "copper",
    "now rolling on",   "chooses greed", "chooses need", "chooses decline",
    "need-before-greed looting",        "was placed in your", "were placed in your",
    "you must confirm you want to loot",
};
constexpr std::string_view kCountdown = "group countdown:";
constexpr std::string_view kRemoval = "You successfully removed the adornments from ";

// The loot lines' patterns, compiled once and shared.
struct Patterns {
  core::Regex colour = core::Regex::MustCompile(R"re(\\#[0-9a-fA-F]{6})re");
  core::Regex removal =
      core::Regex::MustCompile(R"re(^You successfully removed the adornments from (\\aITEM\s+.*?\\/a))re");
  core::Regex location =
      core::Regex::MustCompile(R"re(^(.+)\s+\((-?\d+(?:\.\d+)?),\s*(-?\d+(?:\.\d+)?),\s*(-?\d+(?:\.\d+)?)\)$)re");
  core::Regex mode = core::Regex::MustCompile(R"re(^[A-Za-z0-9_'\-]+ has set (.+?) looting(?: for (\w+) items)?)re");
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// ignored tells whether a line holding an item link is one we never read:
// one of the words stands in its text outside the links, in any case. The
// text is built in scratch, kept from line to line.
bool ignored(std::string_view line, std::string& scratch) {
  scratch.clear();
  size_t from = 0;
  while (const auto l = internal::FindItemLink(line, from)) {
    scratch.append(line.substr(from, l->begin - from));
    from = l->end;
  }
  scratch.append(line.substr(from));
  core::ToLowerTextInPlace(scratch);
  for (std::string_view w : kIgnoredWords) {
    if (core::Contains(scratch, w)) return true;
  }
  return core::Contains(scratch, kCountdown);
}

}  // namespace

std::optional<LootEntry> parseItemTag(std::string_view text) {
  const auto m = internal::FindItemLink(text, 0);
  if (!m) return std::nullopt;
  const auto raw1 = core::ParseInt(m->id1);
  const auto raw2 = core::ParseInt(m->id2);
  if (!raw1 || !raw2) return std::nullopt;

  LootEntry e;
  e.RawID1 = *raw1;
  e.RawID2 = *raw2;
  e.CensusID = internal::censusID(*raw1);
  std::string_view name = core::TrimSpace(m->name);
  // A colour code at the very end stays: only one with text after it is
  // part of how the game paints the name.
  if (const size_t hash = name.find('#'); hash != std::string_view::npos && hash + 7 < name.size()) {
    e.ItemName = std::string(core::TrimSpace(patterns().colour.ReplaceAll(name, "")));
  } else {
    e.ItemName = std::string(name);
  }

  // The extra fields: three words we do not use, then pairs whose second
  // word is an adornment's id. Anything else means no adornments.
  const std::vector<std::string_view> words = core::Fields(m->extra);
  if (words.size() >= 5 && words.size() % 2 == 1) {
    std::vector<Adornment> adorns;
    for (size_t i = 3; i + 1 < words.size(); i += 2) {
      const auto raw = core::ParseInt(words[i + 1]);
      if (!core::ParseInt(words[i]) || !raw) {
        adorns.clear();
        break;
      }
      adorns.push_back(Adornment{*raw, internal::censusID(*raw), {}, {}});
    }
    e.Adorns = std::move(adorns);
  }
  e.Quantity = 1;
  return e;
}

LootedAt lootedAt(std::string_view source, std::string_view zone) {
  constexpr std::string_view kIn = " in ";
  const std::string_view text = core::TrimSpace(source);
  // Coordinates close the source: without the ")" there is nothing to split.
  const auto m = text.ends_with(')') ? patterns().location.FindSubmatch(text) : std::nullopt;
  if (!m) return {std::string(text), {}, {}};
  const std::string_view before = m->Group(1);
  size_t at = before.find(kIn);
  if (at == std::string_view::npos) return {std::string(text), {}, {}};

  size_t chosen = std::string_view::npos;
  size_t last = at;
  for (; at != std::string_view::npos; at = before.find(kIn, at + 1)) {
    last = at;
    const std::string_view rest = before.substr(at + kIn.size());
    if (rest == zone || (core::HasPrefix(zone, rest) && core::HasPrefix(zone.substr(rest.size()), " ["))) {
      chosen = at;
      break;
    }
  }
  if (chosen == std::string_view::npos) chosen = last;

  LootedAt out;
  out.Source = std::string(core::TrimSpace(before.substr(0, chosen)));
  out.Zone = std::string(core::TrimSpace(before.substr(chosen + kIn.size())));
  for (size_t g = 2; g <= 4; ++g) {
    // The pattern lets through only numbers ParseFloat reads.
    out.Loc.push_back(core::ParseFloat(m->Group(g)).value_or(0));
  }
  return out;
}

Reader::Reader(Engine& eng, bool quiet, const core::Clock& wall) : eng_(eng), quiet_(quiet), wall_(wall) {}

std::shared_ptr<Reader> NewReader(Engine& eng, bool quiet, const core::Clock& wall) {
  return std::make_shared<Reader>(eng, quiet, wall);
}

bool Reader::tookOff(uint32_t census_id, core::Time t) {
  const auto it = removed_.find(census_id);
  if (it == removed_.end()) return false;
  const core::Duration since = t - it->second;
  removed_.erase(it);
  return since >= core::Duration::zero() && since <= kAdornmentBack;
}

bool Reader::Wants(const regex::Header& line, bool item_link) const {
  // Most lines are turned away after two quick looks: no link, and no name
  // followed by " has set " opening the message, as every line setting the
  // looting mode has. A message that opens with a name's character has
  // nothing to trim in front, so the look needs no trimming.
  if (item_link) return true;
  std::string_view opening = line.Message;
  if (opening.empty() || !internal::IsNameChar(opening.front())) opening = core::TrimSpace(opening);
  const size_t name_end = opening.find(' ');
  return name_end != std::string_view::npos && opening.size() - name_end >= kHasSet.size() &&
         std::memcmp(opening.data() + name_end, kHasSet.data(), kHasSet.size()) == 0 &&
         core::Contains(line.Line, kLootingWord);
}

void Reader::ProcessLine(const regex::Header& line, std::string_view zone, core::Time zone_entered,
                         std::string_view player) {
  const bool has_link = line.Message.find(kItemMark) != std::string_view::npos;
  if (!Wants(line, has_link)) return;
  if (has_link && ignored(core::TrimSpace(line.Line), scratch_)) return;
  // Without a head the message is the whole line.
  const std::string_view message = core::TrimSpace(line.Message);

  const core::Time at = line.Ok() ? core::Time::FromUnix(line.Epoch) : wall_.Now();

  if (zone != modeZone_ || zone_entered != modeRun_) {
    leaderOnly_.clear();
    modeZone_ = std::string(zone);
    modeRun_ = zone_entered;
  }

  const Patterns& p = patterns();
  if (!has_link) {
    const auto m = p.mode.FindSubmatch(message);
    if (!m) return;
    leaderOnly_.clear();
    if (core::EqualFold(m->Group(1), "Leader-Only")) {
      leaderOnly_ = m->Group(2).empty() ? std::string("all") : core::ToLowerText(m->Group(2));
    }
    return;
  }

  std::optional<LootEntry> row;
  std::string_view name, qty;
  std::string found_zone;
  if (const auto rm = core::HasPrefix(message, kRemoval) ? p.removal.FindSubmatch(message) : std::nullopt) {
    if (const auto item = parseItemTag(rm->Group(1))) {
      for (const Adornment& a : item->Adorns) removed_[a.CensusID] = at;
    }
    return;
  } else if (const auto lm = internal::ReadLoot(message)) {
    row = parseItemTag(lm->Item);
    if (!row) return;
    LootedAt where = lootedAt(lm->Source, zone);
    row->Source = std::move(where.Source);
    row->Loc = std::move(where.Loc);
    found_zone = std::move(where.Zone);
    row->Action = LootAction(kLooted);
    row->LeaderOnly = leaderOnly_;
    name = lm->Who;
    qty = lm->Qty;
  } else if (const auto wm = internal::ReadLotto(message)) {
    row = parseItemTag(wm->Item);
    if (!row) return;
    LootedAt where = lootedAt(wm->Source, zone);
    row->Source = where.Source.empty() ? std::string("Lotto") : std::move(where.Source);
    row->Loc = std::move(where.Loc);
    found_zone = std::move(where.Zone);
    row->Action = LootAction(kWonLotto);
    name = wm->Who;
    qty = wm->Qty;
  } else if (const auto cm = internal::ReadReceive(message)) {
    row = parseItemTag(cm->Item);
    if (!row || tookOff(row->CensusID, at)) return;
    row->Source = "Direct Award";
    row->Action = LootAction(kReceived);
    name = cm->Who;
    qty = cm->Qty;
  } else {
    return;
  }

  if (!qty.empty()) {
    if (const auto n = core::ParseInt(qty); n && *n > 0) row->Quantity = *n;
  }
  row->Player = std::string(name == "You" && !player.empty() ? player : name);
  row->Timestamp = at;
  row->FormattedTime = at.Format("%H:%M:%S");
  if (!zone.empty() && zone != kUnknownZone) {
    row->Zone = std::string(zone);
  } else if (!found_zone.empty()) {
    row->Zone = std::move(found_zone);
  } else {
    row->Zone = std::string(zone);
  }
  row->ZoneEntered = zone_entered;
  row->SeenBy = std::string(player);
  eng_.add(std::move(*row), !quiet_);
}

}  // namespace vantorel::loot
