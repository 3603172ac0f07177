/*
 * Checks how ParseHeader cuts a log line into epoch, date, message, Seconds and Body, and how the
 * zone functions build on that split. Failing heads are checked as closely as good ones, since a
 * line whose head is refused can still yield a time, a body or a message. The views in a Header
 * point into the parsed line, so the tests parse string literals or strings held in a case table
 * that outlives the result.
 */
#include "regex/header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::regex {
namespace {

// The carriage return at the end of the input must be gone from Message, while Date comes back
// exactly as it stands between the brackets.
TEST(ParseHeader, SplitsTheHead) {
  Header h = ParseHeader("(1700000000)[Tue Nov 14 22:13:20 2023] You hit a gnoll.\r");
  ASSERT_TRUE(h.Ok());
  EXPECT_EQ(h.Epoch, 1700000000);
  EXPECT_EQ(h.Date, "Tue Nov 14 22:13:20 2023");
  EXPECT_EQ(h.Message, "You hit a gnoll.");
}

// Each missing piece of the head has its own error text, compared whole. "()" is reported like a
// line with no opening paren, whereas "()[d] m" in the Epochs test gets as far as an invalid
// epoch.
TEST(ParseHeader, Failures) {
  struct Case {
    // The line is an owned string, so the views ParseHeader returns stay valid while the table
    // lives.
    std::string line, err;
    std::string_view message;
  } cases[] = {
      {"()", "line does not start with '('", "()"},
      {"x(1)[d] m", "line does not start with '('", "x(1)[d] m"},
      {"(1) [d] m", "missing timestamp brackets", "(1) [d] m"},
      {"(1)", "missing timestamp brackets", "(1)"},
      {"(1)[date m", "missing closing bracket", "(1)[date m"},
  };
  for (const auto& c : cases) {
    Header h = ParseHeader(c.line);
    // ASSERT leaves the test at the first line that parses, so Err is known to be set before it is
    // dereferenced below.
    ASSERT_FALSE(h.Ok()) << c.line;
    EXPECT_EQ(h.Err->message(), c.err) << c.line;
    // Epoch stays 0 even where the number itself reads: "(1)" fails for want of brackets, yet the
    // same line gives a time of 1 through At.
    EXPECT_EQ(h.Epoch, 0);
    EXPECT_EQ(h.Date, "");
    EXPECT_EQ(h.Message, c.message);
  }
}

// A bad epoch is the one failure that still fills Date and Message. The blank after "hello" is
// trimmed here just as on a good line.
TEST(ParseHeader, BadEpochKeepsDateAndMessage) {
  Header h = ParseHeader("(17a0)[some date] hello ");
  ASSERT_FALSE(h.Ok());
  // The whole text is compared, in the form of Go's strconv errors, so rewording any part of it
  // breaks this check.
  EXPECT_EQ(h.Err->message(), "invalid epoch: strconv.ParseInt: parsing \"17a0\": invalid syntax");
  EXPECT_EQ(h.Epoch, 0);
  EXPECT_EQ(h.Date, "some date");
  EXPECT_EQ(h.Message, "hello");
}

// Accepted numbers may carry a sign or leading zeros, and the result is judged by value, not by
// digit count: 26 digits that are mostly zeros still give 1700000000. The date ends at the first
// "]", so "(1)[a]b] m" leaves "b] m". Trimming covers Unicode blanks such as U+00A0 and U+2003,
// not just ASCII ones.
TEST(ParseHeader, Epochs) {
  struct Case {
    std::string line;
    int64_t epoch;
    std::string_view message;
  } cases[] = {
      {"(9223372036)[d] m", 9223372036, "m"},  // the last second core::Time holds
      {"(-9223372036)[d] m", -9223372036, "m"},
      {"(00000000000000001700000000)[d] m", 1700000000, "m"},
      {"(+5)[d] m", 5, "m"},
      {"(-5)[d]m", -5, "m"},
      {"(007)[d] \u00a0m\u2003 \t", 7, "m"},
      {"(1)[d]", 1, ""},
      {"(1)[a]b] m", 1, "b] m"},
      // Around the eight digits read at once.
      {"(1234567)[d] m", 1234567, "m"},
      {"(12345678)[d] m", 12345678, "m"},
      {"(987654321)[d] m", 987654321, "m"},
      {"(1700000009)[Tue Nov 14 22:13:20 2023] m", 1700000009, "m"},
      {"(0123456789)[] m", 123456789, "m"},
      {"(1700000000)[d]", 1700000000, ""},
  };
  for (const auto& c : cases) {
    Header h = ParseHeader(c.line);
    ASSERT_TRUE(h.Ok()) << c.line;
    EXPECT_EQ(h.Epoch, c.epoch) << c.line;
    EXPECT_EQ(h.Message, c.message) << c.line;
  }
  // Epochs past the range core::Time holds (10, 11 and more digits) are as
  // malformed as any other, and give no time.
  for (const char* line : {"(99999999999999999999)[d] m", "()[d] m", "(1 )[d] m", "(9223372037)[d] m",
                           "(-9223372037)[d] m", "(99999999999)[d] m", "(123456789012345678)[d] m",
                           "(1234567890123456789)[d] m", "(9223372036854775807)[d] m", "(1234:678)[d] m",
                           "(1234/678)[d] m", "(17000000001)[d] m", "(17000000x0)[d] m"}) {
    // The refused list tests both range and digits. 9223372036854775807 fits an int64_t but is
    // past what core::Time holds. ':' and '/' sit just after '9' and just before '0' in ASCII, so
    // a digit check that is off by one would let "1234:678" or "1234/678" through.
    Header h = ParseHeader(line);
    ASSERT_FALSE(h.Ok()) << line;
    // Only the prefix is compared, because the rest of the text differs with the number that was
    // refused.
    EXPECT_TRUE(h.Err->message().starts_with("invalid epoch: ")) << line;
    EXPECT_EQ(h.Message, "m") << line;
    EXPECT_EQ(h.At(), std::nullopt) << line;
  }
}

// At needs no more than "(", a number and ")", so most of these lines have no readable head and
// still give a time. An empty optional never equals a Time, so a missing time fails the
// comparison.
TEST(ParseHeader, TimeOfAnyLineThatOpensWithIt) {
  EXPECT_EQ(ParseHeader("(1700000000)[date] x").At(), core::Time::FromUnix(1700000000));
  EXPECT_EQ(ParseHeader("(1)").At(), core::Time::FromUnix(1));
  EXPECT_EQ(ParseHeader("()x").At(), std::nullopt);
  EXPECT_EQ(ParseHeader("(12x)[d]").At(), std::nullopt);
  // Heads of eight digits and more, past 18 digits, and with a sign.
  EXPECT_EQ(ParseHeader("(12345678)x").At(), core::Time::FromUnix(12345678));
  EXPECT_EQ(ParseHeader("(987654321)x").At(), core::Time::FromUnix(987654321));
  EXPECT_EQ(ParseHeader("(1700000000)").At(), core::Time::FromUnix(1700000000));
  EXPECT_EQ(ParseHeader("(1700000000)x").At(), core::Time::FromUnix(1700000000));
  // Ten characters with the bad one last: a reader that takes the first eight digits together must
  // still check the remaining two.
  EXPECT_EQ(ParseHeader("(170000000x)[d] m").At(), std::nullopt);
  EXPECT_EQ(ParseHeader("(0000000001)x").At(), core::Time::FromUnix(1));
  // Exactly 18 digits; the next line has 22, with the same value after its leading zeros.
  EXPECT_EQ(ParseHeader("(000000001700000000)x").At(), core::Time::FromUnix(1700000000));
  EXPECT_EQ(ParseHeader("(0000000000001700000000)x").At(), core::Time::FromUnix(1700000000));
  EXPECT_EQ(ParseHeader("(-5)x").At(), core::Time::FromUnix(-5));
  EXPECT_EQ(ParseHeader("(+7)x").At(), core::Time::FromUnix(7));
  // All the digits are there, but without a ")" the number may be cut short, so no time is given.
  EXPECT_EQ(ParseHeader("(1700000000").At(), std::nullopt);
  EXPECT_EQ(ParseHeader("no head").At(), std::nullopt);
}

// The three readings of a head every reader of a line takes: the whole
// head (Ok: the engine, the loot and trigger readers), the time alone
// (Seconds: the log clock, the pre-pull buffer, the story, the log-file
// search) and the body past the first "]" (Body: the story's keep test,
// the insight and stat-monitor readers).
TEST(ParseHeader, HeadsAsTheirReadersTakeThem) {
  struct Case {
    std::string name, line;
    bool ok;
    // Empty means no time could be read, which is distinct from a time of 0.
    std::optional<int64_t> seconds;
    // Empty means there is no body at all, while "" is a body with nothing in it:
    // "(1700000000)[d]" gives "", "(1700000000) text" gives no value.
    std::optional<std::string_view> body;
  } cases[] = {
      {"valid", "(1700000000)[Tue Nov 14 22:13:20 2023] You hit", true, 1700000000, " You hit"},
      {"carriage return kept in the body", "(1700000000)[d] x\r", true, 1700000000, " x\r"},
      {"nothing after the bracket", "(1700000000)[d]", true, 1700000000, ""},
      {"body without its blank", "(1700000000)[d]x", true, 1700000000, "x"},
      {"sign", "(+5)[d] x", true, 5, " x"},
      {"leading zeros past 18 digits", "(0000000000001700000000)[d] x", true, 1700000000, " x"},
      {"time without a date", "(1700000000) text", false, 1700000000, std::nullopt},
      {"blank before the date", "(1700000000) [d] x", false, 1700000000, " x"},
      {"no closing bracket", "(1700000000)[d x", false, 1700000000, std::nullopt},
      {"bracket before the paren", "(1700000000] x", false, std::nullopt, " x"},
      {"no opening paren", "1700000000)[d] x", false, std::nullopt, std::nullopt},
      {"leading blank", " (1700000000)[d] x", false, std::nullopt, std::nullopt},
      {"empty digits", "()[d] x", false, std::nullopt, " x"},
      {"not digits", "(17000a)[d] x", false, std::nullopt, " x"},
      {"past the last second a time holds", "(9223372037)[d] x", false, std::nullopt, " x"},
      {"too many digits", "(123456789012345678901234567890)[d] x", false, std::nullopt, " x"},
      {"no closing paren", "(1700000000", false, std::nullopt, std::nullopt},
      {"too short", "(1", false, std::nullopt, std::nullopt},
      {"empty", "", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Header h = ParseHeader(c.line);
    EXPECT_EQ(h.Ok(), c.ok) << c.name;
    EXPECT_EQ(h.Seconds, c.seconds) << c.name;
    // Seconds and Body are found independently. "(1700000000] x" has a body and no time,
    // "(1700000000)[d x" a time and no body. A line that does not open with "(" has neither, even
    // if it holds a "]".
    EXPECT_EQ(h.Body, c.body) << c.name;
  }
}

TEST(ZoneEntry, Extracts) {
  EXPECT_EQ(ExtractZoneFromLine("(1)[d] You have entered The Commonlands."), "The Commonlands");
  EXPECT_EQ(ExtractZoneFromLine("(1)[d] You have entered :Tag:Antonica."), "Antonica");
  // The name runs to the last "." of the message, so the inner full stop stays and only the final
  // one is dropped.
  EXPECT_EQ(ExtractZoneFromLine("(1)[d] You have entered Vex Thal [Raid]. Done."),
            "Vex Thal [Raid]. Done");
  // The opening words match a zone entry, yet a combat notice must not be taken for a zone.
  EXPECT_FALSE(ExtractZoneFromLine("(1)[d] You have entered combat by a gnoll."));
  EXPECT_FALSE(ExtractZoneFromLine("(1)[d] You have left Antonica."));
  // The head must parse first; the right words after a bad head name no zone.
  EXPECT_FALSE(ExtractZoneFromLine("bad You have entered Antonica."));
  // Only a blank stands between the words and the full stop, which is not a name.
  EXPECT_FALSE(ExtractZoneFromLine("(1)[d] You have entered  ."));
  // A zone name ends at a carriage return: lines that end in one alone.
  EXPECT_EQ(ExtractZoneFromLine("(1)[d] You have entered Antonica.\r(2)[d] You say, \"Hi.\"\r"), "Antonica");
  EXPECT_EQ(ExtractZoneFromLine("(1)[d] You have entered Antonica.\n(2)[d] Done."), "Antonica");
  // The name may not be picked up from beyond the carriage return, so "Antonica" in the second
  // line does not count.
  EXPECT_FALSE(ExtractZoneFromLine("(1)[d] You have entered \r(2)[d] Antonica."));

  auto e = ExtractZoneEntry("(1700000000)[d] You have entered Antonica.");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Zone, "Antonica");
  // The time comes from the head's epoch, so callers need not parse the line again.
  EXPECT_EQ(e->At.Unix(), 1700000000);
  EXPECT_FALSE(ExtractZoneEntry("(1)[d] nothing"));
}

}  // namespace
}  // namespace vantorel::regex
