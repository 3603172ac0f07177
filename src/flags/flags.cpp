/*
 * Reads command-line options into variables that belong to the caller and prints the usage list.
 * Each option is defined first: its variable gets the default, and Define records the usage, the
 * default as text and a typed pointer. Parse then calls ParseOne until it meets an argument that
 * is not an option, a lone "--" or an error, and writes values straight through those pointers.
 * The variables must therefore outlive parsing. What remains in args_ are the arguments after the
 * options; errors are printed with the usage list and also returned.
 */
#include "flags/flags.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/check.h"
#include "core/duration.h"
#include "core/numbers.h"
#include "core/strings.h"

namespace vantorel::flags {

namespace {

// Syntax and range are kept apart because the user gets a different message for each.
enum class NumErr { kNone, kSyntax, kRange };

// Whether the underscores of an integer literal stand only between digits,
// or between a base prefix and a digit.
bool underscoresOK(std::string_view s) {
  // The kind of the last character: '^' at the start, '0' for a digit or base prefix, '_' for an
  // underscore, '!' for anything else.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which is what allows 0x_1f.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      // An underscore must follow a digit, so _1 and 1__2 are refused.
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // An underscore at the end, as in 1_, has no digit after it.
  return saw != '_';
}

// A whole number as Go literals write it: an optional sign, then decimal,
// or 0x/0o/0b with the base's digits, or a leading 0 for octal, with
// underscores between digits.
NumErr parseInt64(std::string_view s0, int64_t* out) {
  // The loop works on a shortened copy; the original, with sign and prefix, is needed again for
  // the underscore check.
  std::string_view s = s0;
  if (s.empty()) return NumErr::kSyntax;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return NumErr::kSyntax;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix counts only with something after it. A bare 0x falls through to octal, where the x
    // is no valid digit, and is refused as syntax.
    const char p = static_cast<char>(s.size() >= 3 ? (s[1] | 0x20) : 0);
    if (p == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (p == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      // For a lone 0 this leaves no digits, and the loop below yields 0. 017 gives 15, and 08
      // fails because 8 is not an octal digit.
      s.remove_prefix(1);
    }
  }
  // Digits accumulate as unsigned; too many for 64 bits ends the reading
  // at once, a value past the signed range is refused after it.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t n = 0;
  bool underscores = false;
  for (const char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      // Any letter becomes a number from 10 to 35; the comparison with the base then refuses those
      // that do not belong to it.
      d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return NumErr::kSyntax;
    }
    if (d >= base) return NumErr::kSyntax;
    // Tested before multiplying, since unsigned arithmetic would wrap without notice: n * base + d
    // fits exactly when n is not above this quotient.
    if (n > (kMax - d) / base) return NumErr::kRange;
    n = n * base + d;
  }
  if (underscores && !underscoresOK(s0)) return NumErr::kSyntax;
  // 2^63 is one too many for a positive number but just fits a negative one, so
  // -9223372036854775808 is accepted and the same digits without the sign are not. For that value
  // 0 - n wraps to the right bit pattern. Nothing is written to out on failure.
  const uint64_t cutoff = uint64_t{1} << 63;
  if ((!neg && n >= cutoff) || (neg && n > cutoff)) return NumErr::kRange;
  *out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return NumErr::kNone;
}

// Only these spellings count; "yes" or "tRUE" gives an empty result, which the caller reports as a
// parse error.
std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

std::string floatText(double v) { return core::FormatFloat(v, 'g', -1); }

// The name shown after the option in the usage list and the usage with
// its back quotes removed.
std::pair<std::string, std::string> unquoteUsage(std::string_view usage, std::string_view type) {
  // Only the first pair of back quotes matters: "write to `file` now" gives the name "file" and
  // the text "write to file now". A single quote mark without a partner leaves the usage as it is,
  // and the type serves as name.
  const size_t i = usage.find('`');
  if (i != std::string_view::npos) {
    const size_t j = usage.find('`', i + 1);
    if (j != std::string_view::npos) {
      std::string name(usage.substr(i + 1, j - i - 1));
      std::string rest(usage.substr(0, i));
      rest += name;
      rest += usage.substr(j + 1);
      return {name, rest};
    }
  }
  return {std::string(type), std::string(usage)};
}

}  // namespace

// A request for help is recognised by its message text alone, so no other error may use that text.
bool IsHelp(const core::Error& e) { return e.message() == kErrHelp; }

// Output goes to stderr until out_ is replaced; with an empty out_ Print says nothing.
FlagSet::FlagSet(std::string name)
    : name_(std::move(name)), out_([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
      }) {}

void FlagSet::Print(std::string_view text) const {
  if (out_) out_(text);
}

// Reads the default out of the variable itself, so the variable must be set before this call, as
// the functions below do. Defining a name twice trips the check.
void FlagSet::Define(std::string_view name, std::string_view usage, Target target) {
  VANTOREL_CHECK(!flags_.contains(std::string(name)), "{} flag redefined: {}", name_, name);
  std::string def = std::visit(
      [](auto* p) -> std::string {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::string>) return *p;
        else if constexpr (std::is_same_v<T, bool>) return *p ? "true" : "false";
        else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(*p);
        else if constexpr (std::is_same_v<T, double>) return floatText(*p);
        else return core::DurationText(*p);
      },
      target);
  // The text of the default is fixed here, so the usage list still shows it after parsing has
  // changed the variable.
  flags_.emplace(std::string(name), Flag{std::string(usage), std::move(def), target});
}

void FlagSet::StringVar(std::string* p, std::string_view name, std::string_view value, std::string_view usage) {
  *p = std::string(value);
  Define(name, usage, p);
}

void FlagSet::BoolVar(bool* p, std::string_view name, bool value, std::string_view usage) {
  *p = value;
  Define(name, usage, p);
}

void FlagSet::Int64Var(int64_t* p, std::string_view name, int64_t value, std::string_view usage) {
  *p = value;
  Define(name, usage, p);
}

void FlagSet::Float64Var(double* p, std::string_view name, double value, std::string_view usage) {
  *p = value;
  Define(name, usage, p);
}

void FlagSet::DurationVar(core::Duration* p, std::string_view name, core::Duration value,
                          std::string_view usage) {
  *p = value;
  Define(name, usage, p);
}

// Prints the message and the usage list, then returns the message as an error. The move has to
// come last, because the message is printed first.
core::Error FlagSet::UsageError(std::string message) {
  Print(message + "\n");
  Print(Usage());
  return core::Error(std::move(message));
}

// Stops at the first error. Options read before it have already changed their variables and are
// not reset.
core::Status FlagSet::Parse(const std::vector<std::string>& args) {
  args_ = args;
  for (;;) {
    auto one = ParseOne();
    if (!one) return core::Fail(one.error());
    // False means there are no more options, which is the normal end and not a failure.
    if (!*one) return {};
  }
}

// Handles one option and, where needed, the argument holding its value. True means one was read
// and there may be more; false means the options are over.
core::Result<bool> FlagSet::ParseOne() {
  if (args_.empty()) return false;
  // A copy, because the element is erased below while the text is still needed.
  const std::string s = args_.front();
  // A lone "-" or a word without a dash ends the options and stays in args_, whereas "--" is
  // removed.
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the options
      args_.erase(args_.begin());
      return false;
    }
  }
  std::string name = s.substr(minuses);
  // Refuses forms such as "---x" and "-=x".
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return core::Fail(UsageError("bad flag syntax: " + s));
  }
  args_.erase(args_.begin());
  bool has_value = false;
  std::string value;
  // The equals sign cannot be the name's first character.
  if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
    // Splits at the first equals sign: "-a=b=c" gives the value "b=c", and "-a=" gives an empty
    // value that still counts as given.
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Reached only if the program has not defined an option of that name itself.
    if (name == "help" || name == "h") {
      Print(Usage());
      return core::Fail(core::Error(std::string(kErrHelp)));
    }
    return core::Fail(UsageError("flag provided but not defined: -" + name));
  }
  Flag& f = it->second;
  if (bool** bp = std::get_if<bool*>(&f.target)) {
    // A bool option needs no value; one after it is another argument.
    if (has_value) {
      auto b = parseBool(value);
      if (!b) {
        return core::Fail(UsageError(fmt::format("invalid boolean value {} for -{}: parse error", core::Quote(value), name)));
      }
      **bp = *b;
    } else {
      **bp = true;
    }
  } else {
    // The next argument is taken whatever it looks like, so "-n -5" works, and "-o -v" makes "-v"
    // the value of o.
    if (!has_value && !args_.empty()) {
      has_value = true;
      value = args_.front();
      args_.erase(args_.begin());
    }
    if (!has_value) return core::Fail(UsageError("flag needs an argument: -" + name));
    auto invalid = [&](std::string_view why) {
      return core::Fail(UsageError(fmt::format("invalid value {} for flag -{}: {}", core::Quote(value), name, why)));
    };
    if (std::string** sp = std::get_if<std::string*>(&f.target)) {
      **sp = value;
    } else if (int64_t** ip = std::get_if<int64_t*>(&f.target)) {
      // Parsed into a local first, so a bad value leaves the caller's variable alone.
      int64_t n = 0;
      switch (parseInt64(value, &n)) {
        case NumErr::kSyntax: return invalid("parse error");
        case NumErr::kRange: return invalid("value out of range");
        case NumErr::kNone: break;
      }
      **ip = n;
    } else if (double** dp = std::get_if<double*>(&f.target)) {
      auto v = core::ParseFloat(value);
      if (!v) {
        return invalid(core::Contains(v.error().message(), "out of range") ? "value out of range" : "parse error");
      }
      **dp = *v;
    } else if (core::Duration** up = std::get_if<core::Duration*>(&f.target)) {
      auto v = core::ParseDuration(value);
      if (!v) return invalid("parse error");
      **up = *v;
    }
  }
  // Only options that were read successfully are recorded, under the name without dashes.
  passed_.insert(name);
  return true;
}

std::string FlagSet::Defaults() const {
  std::string out;
  for (const auto& [name, f] : flags_) {
    // The value's name in the list, and the zero value's text, below
    // which no default is shown.
    std::string_view type;
    std::string_view zero;
    // The numbers are positions in the Target variant, so a change to the order of its types must
    // be repeated here.
    switch (f.target.index()) {
      case 0: type = "string"; zero = ""; break;
      // A bool shows no value name unless its usage text puts one in back quotes.
      case 1: type = ""; zero = "false"; break;
      case 2: type = "int"; zero = "0"; break;
      case 3: type = "float"; zero = "0"; break;
      default: type = "duration"; zero = "0s"; break;
    }
    const bool quoted = std::holds_alternative<std::string*>(f.target);
    auto [value_name, usage] = unquoteUsage(f.usage, type);
    // Two spaces, the dash and a one-letter name make the 4 characters tested below; a longer name
    // or a value name moves the usage to its own line.
    std::string line = "  -" + name;
    if (!value_name.empty()) line += " " + value_name;
    // One-letter bool options keep their usage on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    // Further lines of a usage text get the same indent as its first.
    line += core::ReplaceAll(usage, "\n", "\n    \t");
    // A usage text that names its default already keeps it once.
    if (f.def != zero && !core::Contains(usage, "(default ")) {
      // An int with default 8 ends in (default 8), while a string is quoted so that spaces in it
      // can be seen.
      line += quoted ? fmt::format(" (default {})", core::Quote(f.def)) : fmt::format(" (default {})", f.def);
    }
    out += line + "\n";
  }
  return out;
}

std::string FlagSet::Usage() const { return "Usage of " + name_ + ":\n" + Defaults(); }

}  // namespace vantorel::flags
