#include "triggers/quick.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/values.h"
#include "timers/manager.h"

namespace vantorel::triggers {

namespace {

constexpr double kMostSeconds = 86400;

// colorWord reads a colour word: an optional backslash (the game's chat
// escapes a "#"), "#" and six hexadecimal digits.
std::optional<std::string> colorWord(std::string_view word) {
  if (word.starts_with('\\')) word.remove_prefix(1);
  if (!validColor(word)) return std::nullopt;
  return core::ToLowerText(word);
}

// fillName puts the ability's name, as written, for every "${ability}",
// "$ability" and "${name}" in any case, and trims the result. One pass, so
// that a name holding such a word stays as it is.
std::string fillName(std::string_view text, std::string_view name) {
  static constexpr std::string_view kWords[] = {"${ability}", "${name}", "$ability"};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool filled = false;
    if (text[i] == '$') {
      for (std::string_view w : kWords) {
        if (text.size() - i >= w.size() && core::EqualFold(text.substr(i, w.size()), w)) {
          out += name;
          i += w.size();
          filled = true;
          break;
        }
      }
    }
    if (!filled) out += text[i++];
  }
  return std::string(core::TrimSpace(out));
}

}  // namespace

std::optional<QuickMessage> ParseQuick(std::string_view line) {
  // The line's time ends at its first "]"; the player's own tell follows
  // it directly. Searching further would take another player's chat that
  // quotes a tell for the player's own.
  static constexpr std::string_view kTell = "] You tell ";
  const size_t head = line.find(']');
  if (head == std::string_view::npos || line.substr(head).substr(0, kTell.size()) != kTell) return std::nullopt;
  const std::string_view rest = line.substr(head + kTell.size());
  const size_t open = rest.find("), \"");
  if (open == std::string_view::npos || !rest.ends_with('"')) return std::nullopt;
  const size_t from = open + 4;
  if (from >= rest.size()) return std::nullopt;  // the final quote is the opening one
  const std::string_view message = rest.substr(from, rest.size() - 1 - from);

  const std::vector<std::string_view> words = core::Fields(message);
  if (words.size() < 3 || !core::EqualFold(words[0], "VLA")) return std::nullopt;
  QuickMessage out;
  size_t secondsAt = words.size() - 1;
  if (std::optional<std::string> color = colorWord(words.back())) {
    out.Color = std::move(*color);
    --secondsAt;
  }
  if (secondsAt < 2) return std::nullopt;  // no ability between the keyword and the seconds
  for (size_t i = 1; i < secondsAt; ++i) {
    if (i > 1) out.Name += ' ';
    out.Name += words[i];
  }
  const std::string seconds = core::ToLowerText(words[secondsAt]);
  if (seconds == "stop") {
    out.Stop = true;
    return out;
  }
  std::string_view number = seconds;
  if (number.ends_with('s')) number.remove_suffix(1);
  const std::optional<double> n = timeline::internal::readNumber(number);
  if (!n || !(*n >= 0 && *n <= kMostSeconds)) return std::nullopt;
  out.Seconds = *n;
  out.Stop = *n == 0;
  return out;
}

std::string QuickMacroLine(std::string_view channel, std::string_view ability, std::string_view color,
                           std::string_view default_color, double seconds) {
  const std::string_view ch = core::TrimSpace(channel);
  std::string line = fmt::format("/tellchannel {} VLA {} {}", ch.empty() ? "<your channel>" : ch,
                                 core::TrimSpace(ability), timeline::internal::plainNumber(seconds));
  if (validColor(color) && !core::EqualFold(color, default_color)) {
    line += ' ';
    line += core::ToLowerText(color);
  }
  return line;
}

timers::Spec QuickSpec(const QuickMessage& message, const QuickTimerSettings& settings) {
  const QuickTimerSettings s = settings.WithDefaults();
  timers::Spec spec;
  spec.Name = message.Name;
  spec.Duration = core::Duration(static_cast<int64_t>(message.Seconds * 1e9));
  spec.Color = message.Color.empty() ? s.Color : message.Color;
  spec.Display = s.Display;
  spec.BarSeconds = s.BarSeconds;
  if (s.Warning > 0 && message.Seconds > s.Warning) {
    spec.Warning = core::Duration(static_cast<int64_t>(s.Warning * 1e9));
    if (s.WarnSay) spec.WarningTTS = fillName(s.WarnText, message.Name);
    if (s.WarnBar) spec.WarningBar = fillName(s.WarnBarTx, message.Name);
  }
  if (s.EndSay) spec.EndTTS = fillName(s.EndText, message.Name);
  if (s.EndBar) spec.EndBar = fillName(s.EndBarTx, message.Name);
  return spec;
}

}  // namespace vantorel::triggers
