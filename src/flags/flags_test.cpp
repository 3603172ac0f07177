/*
 * Exercises FlagSet from the outside: which argument forms set an option, where parsing stops,
 * what each error says and how the usage text is laid out. Most tests build a new Fixture for each
 * parse, because the targets, the given names and the captured output all stay in it afterwards.
 * The last two tests define their own small sets and compare the option list alone. Expected texts
 * are compared byte for byte, so a changed space, tab or quote in the output fails them.
 */
#include "flags/flags.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::flags {
namespace {

using namespace std::chrono_literals;

// A set with one option of each kind, printing into a string.
struct Fixture {
  FlagSet set{"prog"};
  std::string out;
  std::string s;
  bool b = false;
  bool on = false;
  int64_t n = 0;
  double f = 0;
  core::Duration d{};

  Fixture() {
    // The output callback holds this, and the Var calls below hold addresses of members, so a
    // Fixture has to stay where it was built; a copy would still write into the original.
    set.SetOutput([this](std::string_view text) { out += text; });
    // The back-quotes mark the value's name: the usage list shows "-name path", and the text
    // itself appears without the quotes.
    set.StringVar(&s, "name", "def", "a `path` to read");
    set.BoolVar(&b, "b", false, "one letter");
    // The member starts false but the default is true, so the variable shows whether BoolVar
    // stored its default, and "-on=false" has something to change.
    set.BoolVar(&on, "on", true, "starts on");
    set.Int64Var(&n, "count", 30, "how many");
    set.Float64Var(&f, "speed", 1, "how fast");
    set.DurationVar(&d, "idle", 8s, "idle time");
  }
};

TEST(FlagsTest, ParsesEveryForm) {
  Fixture x;
  // Mixes one and two dashes with joined and separate values. 0x1F is 1 * 16 + 15 = 31, and 1m30s
  // is 60 + 30 = 90 seconds.
  ASSERT_TRUE(x.set.Parse({"-name", "a b", "--count=0x1F", "-b", "-on=false", "--speed", "2.5", "-idle=1m30s",
                           "rest", "-count=9"}));
  EXPECT_EQ(x.s, "a b");
  EXPECT_EQ(x.n, 31);
  EXPECT_TRUE(x.b);
  EXPECT_FALSE(x.on);
  EXPECT_EQ(x.f, 2.5);
  EXPECT_EQ(x.d, 90s);
  // Parsing stopped at the first argument that is not an option.
  EXPECT_EQ(x.set.Args(), (std::vector<std::string>{"rest", "-count=9"}));
  // Given as false still counts as given; Passed looks at the name, not the value.
  EXPECT_TRUE(x.set.Passed("on"));
  EXPECT_TRUE(x.set.Passed("count"));
  // A parse that succeeds prints nothing.
  EXPECT_TRUE(x.out.empty());
}

TEST(FlagsTest, DefaultsStayAndPassedTellsWhatWasGiven) {
  Fixture x;
  // A bool given alone does not take the next argument; "-" is an argument.
  ASSERT_TRUE(x.set.Parse({"-b", "false", "-count=1"}));
  // "false" is left as the first plain argument, so b is true and the later "-count=1" is never
  // read; n keeps 30.
  EXPECT_TRUE(x.b);
  EXPECT_EQ(x.n, 30);
  EXPECT_EQ(x.s, "def");
  EXPECT_EQ(x.set.Args(), (std::vector<std::string>{"false", "-count=1"}));
  EXPECT_TRUE(x.set.Passed("b"));
  EXPECT_FALSE(x.set.Passed("count"));

  Fixture y;
  // The "--" is consumed and does not show up in Args, unlike the lone "-" further down, which
  // stays as the first of two arguments.
  ASSERT_TRUE(y.set.Parse({"--", "-b"}));
  EXPECT_FALSE(y.b);
  EXPECT_EQ(y.set.Args(), (std::vector<std::string>{"-b"}));

  Fixture z;
  ASSERT_TRUE(z.set.Parse({"-", "-b"}));
  EXPECT_FALSE(z.b);
  EXPECT_EQ(z.set.Args().size(), 2u);

  // An empty value given with "=" is still given.
  Fixture w;
  ASSERT_TRUE(w.set.Parse({"-name="}));
  EXPECT_EQ(w.s, "");
  EXPECT_TRUE(w.set.Passed("name"));
}

TEST(FlagsTest, WholeNumbersReadAsGoLiterals) {
  struct Case {
    const char* in;
    int64_t want;
  };
  // A leading 0 alone means octal, so 010 is 8. An underscore may separate digits or follow the
  // base prefix, as in 0x_ff. The two long numbers are the exact ends of int64_t; the lowest has a
  // magnitude one above INT64_MAX, so it can't be read as a positive int64_t and then negated.
  const Case ok[] = {{"42", 42},   {"+7", 7},       {"-7", -7},   {"010", 8},  {"0o17", 15}, {"0b101", 5},
                     {"0", 0},     {"1_000", 1000}, {"0x_ff", 255}, {"-9223372036854775808", INT64_MIN},
                     {"9223372036854775807", INT64_MAX}};
  for (const auto& c : ok) {
    Fixture x;
    // Joining with "=" keeps the text a value whatever it starts with; in the failing cases below
    // it also lets an empty text arrive as a value instead of a missing argument.
    ASSERT_TRUE(x.set.Parse({std::string("-count=") + c.in})) << c.in << x.out;
    EXPECT_EQ(x.n, c.want) << c.in;
  }
  struct Bad {
    const char* in;
    const char* why;
  };
  // 09 fails because the leading 0 selects octal, which has no digit 9; 0x has no digits at all,
  // and underscores may not be doubled or come first. The last two are well formed but too large,
  // the first of them by exactly one, and so get the other reason.
  const Bad bad[] = {{"", "parse error"},     {"-", "parse error"},    {"1.5", "parse error"},
                     {"09", "parse error"},   {"1__0", "parse error"}, {"_1", "parse error"},
                     {"0x", "parse error"},   {"12a", "parse error"},  {"9223372036854775808", "value out of range"},
                     {"99999999999999999999999", "value out of range"}};
  for (const auto& c : bad) {
    Fixture x;
    auto st = x.set.Parse({std::string("-count=") + c.in});
    ASSERT_FALSE(st) << c.in;
    EXPECT_EQ(st.error().message(),
              std::string("invalid value \"") + c.in + "\" for flag -count: " + c.why);
  }
}

TEST(FlagsTest, ErrorsPrintTheMessageThenTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An unknown option is reported with a single dash however it was typed, while a syntax error
  // repeats the argument as given. The boolean message has no word "flag" before the name, unlike
  // the other value errors. 1e999 is a well-formed number beyond the range of a double, and a
  // duration of 8 lacks its unit.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-count"}, "flag needs an argument: -count"},
      {{"---b"}, "bad flag syntax: ---b"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"-b=yes"}, "invalid boolean value \"yes\" for -b: parse error"},
      {{"-speed", "fast"}, "invalid value \"fast\" for flag -speed: parse error"},
      {{"-speed=1e999"}, "invalid value \"1e999\" for flag -speed: value out of range"},
      {{"-idle", "8"}, "invalid value \"8\" for flag -idle: parse error"},
  };
  for (const auto& c : cases) {
    Fixture x;
    auto st = x.set.Parse(c.args);
    ASSERT_FALSE(st) << c.message;
    // Callers tell a request for help from a real mistake by this test, so ordinary errors must
    // not match it.
    EXPECT_FALSE(IsHelp(st.error()));
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_EQ(x.out, c.message + "\n" + x.set.Usage());
  }
}

TEST(FlagsTest, HelpPrintsTheUsageAlone) {
  for (const char* arg : {"-h", "-help", "--help", "-help=1"}) {
    Fixture x;
    // The undefined "-x" comes after the help request; if parsing went on to it, an error line
    // would join the output and the comparison below would fail.
    auto st = x.set.Parse({"-b", arg, "-x"});
    ASSERT_FALSE(st);
    EXPECT_TRUE(IsHelp(st.error())) << arg;
    EXPECT_EQ(x.out, x.set.Usage());
  }
}

TEST(FlagsTest, UsageListsOptionsByName) {
  Fixture x;
  // Options come out by name, not in the order defined. A bool shows no type, and only the
  // one-letter "-b" has its usage on the same line. Its default of false is left out, while the
  // true of "-on" is shown.
  EXPECT_EQ(x.set.Usage(),
            "Usage of prog:\n"
            "  -b\tone letter\n"
            "  -count int\n"
            "    \thow many (default 30)\n"
            "  -idle duration\n"
            "    \tidle time (default 8s)\n"
            "  -name path\n"
            "    \ta path to read (default \"def\")\n"
            "  -on\n"
            "    \tstarts on (default true)\n"
            "  -speed float\n"
            "    \thow fast (default 1)\n");
}

TEST(FlagsTest, ZeroDefaultsAreNotShown) {
  FlagSet set("p");
  std::string s;
  int64_t n = 0;
  double f = 0;
  core::Duration d{};
  bool b = false;
  // A line break inside the usage text is followed by the same indent as the first line, so "more"
  // lines up under "text".
  set.StringVar(&s, "s", "", "text\nmore");
  set.Int64Var(&n, "n", 0, "number");
  // The one default here that is not zero, and so the only one the list below shows.
  set.Float64Var(&f, "f", 0.25, "real");
  set.DurationVar(&d, "d", core::Duration(0), "wait");
  set.BoolVar(&b, "bee", false, "flag");
  EXPECT_EQ(set.Defaults(),
            "  -bee\n    \tflag\n"
            "  -d duration\n    \twait\n"
            "  -f float\n    \treal (default 0.25)\n"
            "  -n int\n    \tnumber\n"
            "  -s string\n    \ttext\n    \tmore\n");
}

// A usage text that names its default already shows it once.
TEST(FlagsTest, ADefaultTheUsageNamesIsShownOnce) {
  FlagSet set("p");
  bool b = true;
  double f = 0;
  set.BoolVar(&b, "web", true, "Enable the dashboard (default true)");
  // The default is recognised even when more words follow it inside the brackets; no second
  // "(default 2)" is added.
  set.Float64Var(&f, "speed", 2, "how fast (default 2, or from config)");
  EXPECT_EQ(set.Defaults(),
            "  -speed float\n    \thow fast (default 2, or from config)\n"
            "  -web\n    \tEnable the dashboard (default true)\n");
}

}  // namespace
}  // namespace vantorel::flags
