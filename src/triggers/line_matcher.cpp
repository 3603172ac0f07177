#include "triggers/line_matcher.h"

#include <string.h>

#include <optional>

#include "core/strings.h"
#include "core/utf8.h"
#include "regex/header.h"
#include "triggers/you.h"

namespace vantorel::triggers {

namespace {

using Kind = prefilter::Node::Kind;

// literalText is the text of a node made of literals only (one, or a
// concatenation of them); none for any other node.
std::optional<std::string> literalText(const prefilter::Node& n) {
  std::string out;
  if (n.kind == Kind::kLiteral) {
    core::utf8::AppendRune(out, n.rune);
    return out;
  }
  if (n.kind != Kind::kConcat || n.subs.empty()) return std::nullopt;
  for (const prefilter::Node& sub : n.subs) {
    if (sub.kind != Kind::kLiteral) return std::nullopt;
    core::utf8::AppendRune(out, sub.rune);
  }
  return out;
}

// repeated is a counted repeat's required copies of a literal operand side
// by side, as the engine writes the repeat out; none for any other operand.
std::optional<std::string> repeated(const prefilter::Node& n) {
  const std::optional<std::string> once = literalText(n.subs.front());
  if (!once) return std::nullopt;
  std::string out;
  out.reserve(once->size() * static_cast<size_t>(n.min));
  for (int i = 0; i < n.min; ++i) out += *once;
  return out;
}

std::string cleanLower(std::string_view name) { return core::ToLowerText(CleanZoneName(name)); }

}  // namespace

std::string longestRequired(const prefilter::Node& node) {
  switch (node.kind) {
    case Kind::kLiteral:
    case Kind::kConcat:
      break;
    case Kind::kCapture:
    case Kind::kPlus:
      return node.subs.empty() ? "" : longestRequired(node.subs.front());
    case Kind::kRepeat:
      if (node.min < 1 || node.subs.empty()) return "";
      if (std::optional<std::string> copies = repeated(node)) return *copies;
      return longestRequired(node.subs.front());
    default:
      return "";
  }
  if (node.kind == Kind::kLiteral) return *literalText(node);
  std::string best;
  std::string run;
  const auto offer = [&best](const std::string& text) {
    if (text.size() > best.size()) best = text;
  };
  for (const prefilter::Node& part : node.subs) {
    if (part.kind == Kind::kLiteral) {
      core::utf8::AppendRune(run, part.rune);
      offer(run);
      continue;
    }
    if (part.kind == Kind::kRepeat && part.min >= 1 && !part.subs.empty()) {
      if (std::optional<std::string> copies = repeated(part)) {
        // The copies join the run; the parse tree doesn't say whether more
        // copies may follow, so the run ends after them.
        run += *copies;
        offer(run);
        run.clear();
        continue;
      }
    }
    run.clear();
    offer(longestRequired(part));
  }
  return best;
}

std::string requiredText(std::string_view pattern) {
  const std::optional<prefilter::Node> tree = prefilter::Parse(pattern);
  if (!tree) return "";
  const std::string text = longestRequired(*tree);
  if (core::utf8::RuneCount(text) <= 2) return "";
  return core::ToLowerText(text);
}

bool zoneAllows(bool restricted, std::string_view category, std::string_view zone) {
  if (!restricted || category == "general") return true;
  if (category.empty() || zone.empty() || zone == "unknown zone") return true;
  return zone.find(category) != std::string_view::npos || category.find(zone) != std::string_view::npos;
}

core::Result<LineMatcher> NewLineMatcher(const Trigger& trigger, std::string_view player) {
  if (core::TrimSpace(trigger.Pattern).empty()) return core::Fail("no pattern");
  const std::string pattern =
      trigger.Pattern.starts_with("(?i)") ? trigger.Pattern : "(?i)" + trigger.Pattern;
  auto re = core::Regex::CompileUser(pattern);
  if (!re) return std::unexpected(re.error());
  LineMatcher m;
  m.re = *std::move(re);
  m.hasYou = youGroup(trigger.Pattern).has_value();
  m.required = requiredText(pattern);
  m.player = std::string(player);
  m.catClean = cleanLower(trigger.Category);
  m.restricted = trigger.ZoneRestricted;
  if (trigger.StartOn == "emote") m.reads = LineMatcher::Reads::kEmote;
  if (trigger.StartOn == "chat") m.reads = LineMatcher::Reads::kChat;
  return m;
}

std::optional<std::string_view> LineMatcher::subject(std::string_view line) const {
  switch (reads) {
    case Reads::kLine:
      return line;
    case Reads::kEmote:
      // Links and colour codes all begin with a backslash.
      if (line.find('\\') == std::string_view::npos) return line;
      text_.reset(line);
      return text_.Plain();
    case Reads::kChat: {
      text_.reset(regex::ParseHeader(line).Message);
      const timeline::internal::Chat& chat = text_.chat();
      if (!chat.fits) return std::nullopt;
      return chat.said;
    }
  }
  return line;
}

bool LineMatcher::Match(std::string_view line) const {
  const std::optional<std::string_view> text = subject(line);
  if (!text) return false;
  if (!required.empty()) {
    lowered_.assign(*text);
    core::ToLowerTextInPlace(lowered_);
    if (::memmem(lowered_.data(), lowered_.size(), required.data(), required.size()) == nullptr) return false;
  }
  // Groups cost the engine several times a plain match: only the YOU test
  // reads them.
  if (!hasYou) return re.Match(*text);
  const std::optional<core::RegexMatch> m = re.FindSubmatch(*text);
  return m && isYou(re, *text, *m, player);
}

bool LineMatcher::ZoneAllows(std::string_view zone) const { return zoneAllows(restricted, catClean, cleanLower(zone)); }

}  // namespace vantorel::triggers
