/*
 * Holds the text steps for comparing and bounding shared guides, and the wording of a plan.
 * cleanGuide is the main path: it parses the text, cuts the sender's copies, switches the head on,
 * strips bookkeeping keys through setPartsVL, then drops fences and off marks and tidies lines,
 * and parses again at the end. The small helpers work line by line and rebuild the text with line
 * feeds. GuidePlan::Summary only reads the plan's fields and changes nothing.
 */
#include "triggers/guide_plan.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide_edit.h"
#include "timeline/guide_keys.h"
#include "triggers/chat_share.h"
#include "triggers/import_guide.h"
#include "triggers/share_code.h"

namespace vantorel::triggers {

namespace internal {

namespace {

bool isFence(std::string_view line) { return core::TrimSpace(line).starts_with("```"); }

// The pieces point into the given text, which must outlive them. A final line feed adds no empty
// line: "a\nb\n" gives "a" and "b", while "a\n\n" gives "a" and "".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Ends every line with a line feed, the last one too, whether or not the text it came from did; no
// lines give an empty text.
std::string joinLF(const std::vector<std::string>& kept) {
  std::string out;
  for (const std::string& l : kept) {
    out += l;
    out += '\n';
  }
  return out;
}

std::string words(std::string_view line) {
  std::string out;
  for (std::string_view w : core::Fields(line)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

core::Result<std::string> setPartsVL(std::string_view text, bool head, const PartVL& change) {
  auto guide = timeline::ParseGuide(text);
  if (!guide) return core::Fail(guide.error().String());
  struct Place {
    int64_t line;
    const timeline::Section* section;
    const timeline::Trigger* item;
  };
  std::vector<Place> places;
  for (const timeline::Section& s : guide->Sections) {
    places.push_back({s.Line, &s, nullptr});
    for (const timeline::Trigger& t : s.Triggers) places.push_back({t.Line, &s, &t});
  }
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.line > b.line; });
  if (head) places.push_back({0, nullptr, nullptr});
  std::string out(text);
  for (const Place& p : places) {
    const timeline::VLValues changes = change(p.section, p.item);
    if (changes.empty()) continue;
    auto next = timeline::SetVL(out, p.line, changes);
    if (!next) return std::unexpected(next.error());
    out = std::move(*next);
  }
  return out;
}

std::string dropFences(std::string_view text, std::string_view lang) {
  std::vector<std::string> kept;
  bool inside = false, dropping = false;
  for (std::string_view l : lines(text)) {
    if (isFence(l)) {
      if (!inside) {
        inside = true;
        // The info text is what follows the three backticks, so "``` XML" matches "xml". This is
        // read on opening fences only; inside a block, the next fence line closes it whatever it
        // says.
        dropping = core::EqualFold(core::TrimSpace(core::TrimSpace(l).substr(3)), lang);
        if (dropping) continue;
      } else {
        inside = false;
        if (dropping) {
          dropping = false;
          continue;
        }
      }
    } else if (dropping) {
      // A block that is never closed is dropped to the end of the text.
      continue;
    }
    kept.emplace_back(l);
  }
  return joinLF(kept);
}

std::string dropOff(std::string_view text) {
  std::vector<std::string> kept;
  bool inside = false;
  for (std::string_view l : lines(text)) {
    if (isFence(l)) inside = !inside;
    const std::string_view t = core::TrimSpace(l);
    // Only hashtag lines qualify: "#off #boss" does, while the title "# note #off" and the heading
    // "## A" stay whole. Such a line is rebuilt from its words, so its indent and wider gaps go
    // even when it holds no off mark.
    if (!inside && t.starts_with("#") && !t.starts_with("# ") && !t.starts_with("##")) {
      std::string rest;
      for (std::string_view w : core::Fields(t)) {
        if (core::EqualFold(w, "#off")) continue;
        if (!rest.empty()) rest += ' ';
        rest += w;
      }
      if (!rest.empty()) kept.push_back(std::move(rest));
      continue;
    }
    kept.emplace_back(l);
  }
  return joinLF(kept);
}

std::string tidyLines(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view l : lines(text)) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    // A blank line is kept only behind a line with text, so at most one can be left over at the
    // end for the loop below to remove.
    if (l.empty() && (kept.empty() || kept.back().empty())) continue;
    kept.emplace_back(l);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  return joinLF(kept);
}

std::string guideFingerprint(std::string_view text) {
  std::string joined;
  for (std::string_view l : lines(text)) {
    const std::string w = words(l);
    if (w.empty()) continue;
    // Each line keeps its own line feed, so moving a word to another line changes the fingerprint
    // even though spacing doesn't.
    joined += w;
    joined += '\n';
  }
  return fingerprint(joined);
}

std::string headingKey(std::string_view heading) { return core::ToLowerText(words(heading)); }

std::string headingLabel(std::string_view heading) {
  std::string_view h = core::TrimSpace(heading);
  while (h.starts_with('#')) h.remove_prefix(1);
  return std::string(core::TrimSpace(h));
}

core::Result<std::string> cleanGuide(std::string_view text, bool dropTheirs, bool dropOffMarks) {
  std::string out(text);
  // Only the CR goes, and the search resumes at the line feed now standing in its place. This
  // comes before parsing, so that line numbers and cuts refer to the text being edited.
  for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
  auto guide = timeline::ParseGuide(out);
  if (!guide) return core::Fail(guide.error().String());
  if (dropTheirs) {
    // Runs from the last section to the first, because the indexes come from the one parse above.
    // Cutting section 4 leaves section 2 where it was; the other way round, 4 would point at the
    // wrong section.
    for (int64_t i = static_cast<int64_t>(guide->Sections.size()) - 1; i >= 0; --i) {
      const timeline::Section& s = guide->Sections[static_cast<size_t>(i)];
      if (!s.VL || !s.VL->contains("theirs")) continue;
      auto cut = timeline::ReplaceSection(out, i, "");
      if (!cut) return core::Fail(cut.error().String());
      out = std::move(cut->Text);
    }
  }
  auto on = timeline::SetOff(out, 0, false);
  if (!on) return std::unexpected(on.error());
  auto keys = setPartsVL(*on, true, [](const timeline::Section*, const timeline::Trigger*) {
    // An empty value removes the key, so other keys such as "id" survive.
    return timeline::VLValues{{"fp", ""}, {"from", ""}, {"theirs", ""}};
  });
  if (!keys) return std::unexpected(keys.error());
  out = dropFences(*keys, "xml");
  if (dropOffMarks) out = dropOff(out);
  out = tidyLines(out);
  // The steps above cut lines without knowing the guide format, so the result is parsed once more
  // before anyone relies on it.
  if (auto again = timeline::ParseGuide(out); !again) return core::Fail(again.error().String());
  return out;
}

// Checks bytes, then sections, then trigger lines, and reports the first bound passed. A guide
// exactly at a bound is let in: 200 sections pass and 201 fail.
core::Status shareSize(std::string_view text, const timeline::Guide& guide) {
  const auto tooBig = [](size_t n, std::string_view what, size_t most) {
    return core::Fail(fmt::format("too big to take in: {} {} (a shared guide may have {})", n, what, most));
  };
  if (text.size() > kMaxShareBytes) return tooBig(text.size(), "bytes", kMaxShareBytes);
  if (guide.Sections.size() > kMaxShareSections) return tooBig(guide.Sections.size(), "sections", kMaxShareSections);
  size_t triggers = 0;
  for (const timeline::Section& s : guide.Sections) {
    // Counts over all timeline blocks of the guide together, so splitting triggers among many
    // sections doesn't get round the bound.
    for (const auto& block : s.Timelines) triggers += block->Alerts.size();
  }
  if (triggers > kMaxShareTriggers) return tooBig(triggers, "trigger lines", kMaxShareTriggers);
  return {};
}

}  // namespace internal

std::string GuidePlan::Summary() const {
  // Returns before Twice is looked at: nothing changes, so no trigger starts to run double.
  if (Kind == "same") return fmt::format("You have this guide already ({}): nothing changes.", File);
  std::vector<std::string> said;
  auto list = [](const std::vector<std::string>& l) { return core::Join(l, ", "); };
  if (Kind == "new") {
    std::string s = fmt::format("Adds {} as {}.", Title, File);
    if (!TurnsOff.empty()) {
      s += fmt::format(
          " It's for a zone you have a guide on for, so it turns off {}: one guide on per zone. Switch back on the "
          "Triggers page.",
          list(TurnsOff));
    }
    said.push_back(std::move(s));
  } else if (Kind == "update") {
    said.push_back(fmt::format("A newer version of {}.", File));
    if (!Added.empty()) said.push_back(fmt::format("Added: {}.", list(Added)));
    if (!Replaced.empty()) said.push_back(fmt::format("Updated: {}.", list(Replaced)));
    if (!Kept.empty()) said.push_back(fmt::format("You edited {}: yours kept, theirs added beside it, off.", list(Kept)));
    if (!Missing.empty()) said.push_back(fmt::format("Not in their version, kept: {}.", list(Missing)));
  }
  // Applies to new guides and updates alike, and so comes after both. Unchanged is never
  // mentioned, so an update with empty lists is just its opening sentence.
  if (!Twice.empty()) {
    said.push_back(
        fmt::format("Another guide does some of its triggers too, so both go off: {}.", list(Twice)));
  }
  return core::Join(said, " ");
}

}  // namespace vantorel::triggers
