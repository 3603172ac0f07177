#ifndef VANTOREL_WEB_FUNCS_H_
#define VANTOREL_WEB_FUNCS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the page templates may show beyond plain fields: the templates hold
// no logic, so these run in C++ while a page's view record is built, and
// the record carries their results.
namespace vantorel::web {

// title gives the text with its first character in upper case ("none":
// "None").
std::string title(std::string_view s);
// join joins texts with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view sep);
int64_t add(int64_t a, int64_t b);
// lower gives the text in lower case.
std::string lower(std::string_view s);
// formatEQ2 gives a number in the game's short form (1.23M).
std::string formatEQ2(double x);
// barWidth gives a percentage with exactly one decimal ("42.0"), for a CSS
// width; NaN and infinities give "0.0", and the value is kept within 0 to
// 100.
std::string barWidth(double pct);
// jsonEscape gives the text as a JSON string, quotes included, with "<",
// ">" and "&" escaped, so that it can sit in a data attribute or a JSON
// route.
std::string jsonEscape(std::string_view s);
// tok gives a palette colour by its name ("quick-default": "#ff8c2e"), or
// an empty text; templates call it as {{#tok}}name{{/tok}}.
std::string tok(std::string_view name);

// The defaults of the trigger forms' info-bar colour fields (the palette's
// "timer-default", "bar-text-default" and "bar-background-default").
inline constexpr std::string_view kTimerColorDefault = "#f0f0f0";
inline constexpr std::string_view kBarTextDefault = "#ffffff";
inline constexpr std::string_view kBarBackgroundDefault = "#141820";

// formBarColor gives a form's colour field as a trigger keeps it: the
// value trimmed and in lower case when it is a colour "#rrggbb" that
// differs from the field's default; otherwise an empty text, meaning the
// default applies.
std::string formBarColor(std::string_view value, std::string_view def);

// copyright is the line at the foot of the help pages.
std::string copyright();
// sounds are the alert sound choices, "none" first.
std::span<const std::string_view> sounds();

// ClassWords is one archetype with its classes, in class-table order.
struct ClassWords {
  std::string Archetype;             // "Fighter"
  std::vector<std::string> Classes;  // "Guardian", "Berserker", ...
  // Words: the archetype, then its pairs and classes, as the new-trigger
  // form offers them (classWords); empty in classGroups.
  std::vector<std::string> Words;
};
// classGroups gives the four archetypes (Fighter, Priest, Scout, Mage) with
// their classes' display names.
std::vector<ClassWords> classGroups();

// Addresses in pages come only from these: each path segment and query
// value is percent-encoded, so outside text can never change where a link
// goes.

// PathEscape percent-encodes one path segment ("/" included).
std::string PathEscape(std::string_view segment);
// QueryEscape percent-encodes one query key or value (space as "+").
std::string QueryEscape(std::string_view s);
// pageURL builds "/seg/seg?key=value&..." from raw segments and query
// pairs (pairs with an empty value are kept).
std::string pageURL(std::initializer_list<std::string_view> segments,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> query = {});
// safeURL gives an address only when it is relative to this dashboard
// ("/..." but not "//...") or an http:// or https:// address; anything
// else ("javascript:", "data:", "//host") gives an empty text.
std::string safeURL(std::string_view url);

// htmlEscape escapes a text for HTML: "<", ">", "&", and both quotes.
std::string htmlEscape(std::string_view s);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FUNCS_H_
