#ifndef VANTOREL_FLAGS_FLAGS_H_
#define VANTOREL_FLAGS_FLAGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/time.h"

// Command-line options with the rules players and scripts already use for
// this program:
//   -name or --name               a bool option: true
//   -name=value or --name=value   any option (a bool takes 1, 0, t, f, true,
//                                 false, TRUE, FALSE, True, False)
//   -name value                   a non-bool option
// Parsing stops before the first argument that is not an option ("-" alone
// is not one) and after a "--". "-h" and "-help", unless defined, ask for
// the usage text.
namespace vantorel::flags {

// The error text Parse returns when -h or -help asked for the usage.
inline constexpr std::string_view kErrHelp = "flag: help requested";

// IsHelp reports whether a Parse error is the request for the usage text.
bool IsHelp(const core::Error& e);

// FlagSet is a set of defined options and the result of parsing them. The
// variables given to the Var methods must outlive the set; they hold the
// default until Parse sets them. Not safe for use by two threads at once.
class FlagSet {
 public:
  // Output receives every text the set prints (usage and error lines).
  using Output = std::function<void(std::string_view)>;

  // name is the program name shown in the usage ("Usage of <name>:").
  explicit FlagSet(std::string name);

  // SetOutput replaces the output (the error output by default).
  void SetOutput(Output out) { out_ = std::move(out); }

  // Each Var method defines an option and stores its default in *p. A
  // back-quoted word in the usage names the value in the usage list
  // ("-config `file`"). Defining a name twice is a programming error and
  // aborts.
  void StringVar(std::string* p, std::string_view name, std::string_view value, std::string_view usage);
  void BoolVar(bool* p, std::string_view name, bool value, std::string_view usage);
  void Int64Var(int64_t* p, std::string_view name, int64_t value, std::string_view usage);
  void Float64Var(double* p, std::string_view name, double value, std::string_view usage);
  void DurationVar(core::Duration* p, std::string_view name, core::Duration value, std::string_view usage);

  // Parse reads the arguments (without the program name). On a problem it
  // prints the message line and the usage to the output and returns the
  // message as the error: "flag provided but not defined: -x", "flag needs
  // an argument: -x", "bad flag syntax: ---x", "invalid value %q for flag
  // -x: parse error" (or ": value out of range"), "invalid boolean value %q
  // for -x: parse error". -h and -help print the usage alone and return
  // kErrHelp.
  core::Status Parse(const std::vector<std::string>& args);

  // Passed reports whether the option was given on the command line and
  // set (whatever its value), as opposed to keeping its default.
  bool Passed(std::string_view name) const { return passed_.find(name) != passed_.end(); }

  // Visit calls fn with the name of each option given, in name order.
  void Visit(const std::function<void(std::string_view)>& fn) const {
    for (const auto& name : passed_) fn(name);
  }

  // Args is what is left after the options.
  const std::vector<std::string>& Args() const { return args_; }

  // Defaults is the option list: per option, by name in byte order,
  // "  -name type" and on the next line "    \t" and the usage, followed by
  // " (default x)" when the default is not the type's zero value (texts
  // quoted). A one-letter bool option keeps its usage on its own line after
  // a tab.
  std::string Defaults() const;

  // Usage is "Usage of <name>:\n" followed by Defaults.
  std::string Usage() const;

 private:
  using Target = std::variant<std::string*, bool*, int64_t*, double*, core::Duration*>;
  struct Flag {
    std::string usage;
    std::string def;  // the default as text
    Target target;
  };

  void Define(std::string_view name, std::string_view usage, Target target);
  // One option at the front of args_: true when it consumed one, false at
  // the end of the options; an error after printing it.
  core::Result<bool> ParseOne();
  core::Error UsageError(std::string message);
  void Print(std::string_view text) const;

  std::string name_;
  Output out_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::set<std::string, std::less<>> passed_;
  std::vector<std::string> args_;
};

}  // namespace vantorel::flags

#endif  // VANTOREL_FLAGS_FLAGS_H_
