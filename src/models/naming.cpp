/*
 * Decides from the spelling of a name whether it is a named mob, splits a zone title into name and
 * instance, and finds the owner in a pet's name. The functions keep no state; the owner look-ups
 * leave the final word to the caller's player test.
 */
#include "models/naming.h"

#include <array>

#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::models {

namespace {

// Words that may stand lower-case inside a named mob's name.
bool isSmallWord(std::string_view lowered) {
  // All entries are lower case, so the caller must lower the word first.
  static constexpr std::array<std::string_view, 13> kSmallWords = {
      "the", "of", "and", "in", "on", "at", "to", "for", "from", "de", "du", "von", "van",
  };
  for (std::string_view w : kSmallWords) {
    if (w == lowered) return true;
  }
  return false;
}

}  // namespace

bool IsNamedMob(std::string_view name) {
  name = core::TrimSpace(name);
  // Compared after trimming and with exact case; "unknown" fails later, by its lower-case first
  // letter.
  if (name.empty() || name == "Unknown" || name == "Training Dummy" || name == "Unknown Encounter") return false;
  const auto words = core::Fields(name);
  for (size_t i = 0; i < words.size(); ++i) {
    const char32_t first = core::utf8::DecodeRune(words[i]).rune;
    if (core::IsUpper(first)) continue;
    if (i > 0 && isSmallWord(core::ToLowerText(words[i]))) continue;
    // Also rejects letters without case, as in "Tower 二".
    if (core::IsLetter(first)) return false;
    if (i == 0) return false;  // a name never starts with a digit or a sign
  }
  return true;
}

std::string KindOf(std::string_view title) { return IsNamedMob(title) ? "named" : "trash"; }

ZonePart ZoneParts(std::string_view zone) {
  zone = core::TrimSpace(zone);
  const size_t open = zone.rfind(" [");
  if (open != std::string_view::npos && core::HasSuffix(zone, "]")) {
    // For "Zone Name [Heroic]", open is 9 and the size 18, so the instance starts at 11 and has 18
    // - 1 - 11 = 6 characters.
    return {std::string(zone.substr(0, open)), std::string(zone.substr(open + 2, zone.size() - 1 - (open + 2)))};
  }
  return {std::string(zone), ""};
}

std::string PetOwner(std::string_view name, const NameTest& is_player) {
  const size_t at = name.find("'s ");
  if (at == std::string_view::npos || at == 0) return "";
  std::string_view owner = name.substr(0, at);
  return is_player(owner) ? std::string(owner) : "";
}

std::string TaggedPetOwner(std::string_view name, const NameTest& is_player) {
  const size_t open = name.find('<');
  if (open == std::string_view::npos || !name.ends_with('>')) return "";
  // The name ends in ">" after the "<", so the length cannot drop below zero.
  std::string_view rest = name.substr(open + 1, name.size() - open - 2);
  size_t letters = 0;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  while (letters < rest.size() && letter(rest[letters])) ++letters;
  if (letters == 0) return "";
  const std::string_view owner = rest.substr(0, letters);
  rest.remove_prefix(letters);
  if (rest.starts_with("'")) {
    rest.remove_prefix(1);
  } else if (rest.starts_with("\u2019")) {
    // The curly apostrophe takes three bytes in UTF-8.
    rest.remove_prefix(3);
  } else {
    return "";
  }
  if (rest.starts_with('s')) rest.remove_prefix(1);
  // Needs the blank and at least one more character, so "<Bob's>" gives no owner.
  if (rest.size() < 2 || rest.front() != ' ') return "";
  return is_player(owner) ? std::string(owner) : "";
}

}  // namespace vantorel::models
