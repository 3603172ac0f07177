#ifndef VANTOREL_TIMELINE_ALERTS_H_
#define VANTOREL_TIMELINE_ALERTS_H_

#include <array>
#include <string>
#include <string_view>

#include "timeline/model.h"
#include "timeline/tokens.h"

// The lines that tell the player something or change what is on screen:
// alert (about a named entry or list), trigger (about a match) and when
// (either, and it may change a show). Which entry, list, show or timer a
// name refers to is settled when the block closes and when the parse ends.
namespace vantorel::timeline {

// Sounds are the language's alert tones, in order; the dashboard and the
// desktop play the same list.
inline constexpr std::array<std::string_view, 4> Sounds = {"chime", "siren", "ping", "alarm"};

namespace internal {

// alert reads what follows the word alert or when: a kind and its target
// (before/after "Entry" N, at/seen "Entry", begin/change/end/timeout
// "List") and the settings; a when may instead name a match, and then
// has the kind "on". An alert needs tts, bar or sound; a when one of
// those or an action.
Expected<Alert> alert(Cursor& cur, bool when);

// trigger reads the match after the word trigger and the settings; it
// needs tts, bar, sound or a timer to start.
Expected<Alert> trigger(Cursor& cur);

// alertSettings reads the settings that end an alert, when or trigger
// line, in any order; statement is that word, for messages. A repeated
// setting replaces the earlier one, but conditions and actions add up. A
// card needs a bar on the same line.
Expected<void> alertSettings(Cursor& cur, Alert& a, std::string_view statement);

// cond reads "A test B" after the word if; the test is is, is not, <, >,
// <= or >=, each a word of its own.
Expected<Cond> cond(Cursor& cur);

// action reads add "Show" (field) N, set "Show" (field) <value> or clear
// "Show"; kind is the word already read.
Expected<Action> action(Cursor& cur, std::string_view kind);

// sound reads a word naming one of Sounds, any case, lower-cased.
Expected<std::string> sound(Cursor& cur);

// isFieldName reports whether a word can name a show's field: a letter or
// "_" and then letters, "_" and digits, but none of the setting words
// (tts, bar, color, card, sound, if, timer, add, set, clear, any case) and
// not "me" as written.
bool isFieldName(std::string_view word);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_ALERTS_H_
