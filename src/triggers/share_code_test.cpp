/*
 * Pins the share format with one known guide whose code, id, checksum and line length are written
 * out, then tests the cutting right at the limits of a line's room. Parsing is tried on lines
 * spoilt in one place each, and joining on pieces that don't belong together. The last test sends
 * sample and random guides the whole way round, with their lines shuffled. The helper seen strips
 * the command, since a receiver's text starts at the label.
 */
#include "triggers/share_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "testsupport/files.h"

namespace vantorel::triggers {
namespace {

using internal::joinGuide;
using internal::packGuide;
using internal::partRoom;
using internal::shareID;
using internal::splitCode;
using internal::unpackGuide;

constexpr std::string_view kHallsGuide =
    "---\nzone: Halls of Fate\n---\n\n# Halls of Fate\n\n## Lord Test [Raid]\n\n```timeline\n"
    "start engage \"Lord Test\"\ntrigger line /burns you/ tts \"Move\"\n```\n";
// The exact output of zlib for the guide above at the settings in packGuide. Other settings could
// give a different code that unpacks just as well, but these comparisons would fail.
constexpr std::string_view kHallsCode =
    "XcwxCgIxEEbhfk7xk9Rhew8gFtqInQiJ7BgCMQMzswt6et3Gwvbx8VJK9JbBOxxK7wZ5YF-cKX07xb9IMeIoOuPC5rieS5tvRDlnb0_"
    "ubTCZF3XwqKUyws8Gcm21smJTmO6LDsNLlgnuhnCSlcM2og8";

// Gives an empty string when sharing fails or takes more than one line, so a test has to check for
// that before using it.
std::string hallsLine() {
  auto lines = ShareLines("raidsay", "Halls of Fate — Raid", kHallsGuide);
  return lines && lines->size() == 1 ? (*lines)[0] : "";
}

// The line a receiver sees: the chat text from the label on.
std::string seen(std::string_view line) { return std::string(line.substr(line.find("Vantorel guide"))); }

TEST(ShareCode, E1_OneLineGuide) {
  auto code = packGuide(kHallsGuide);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, kHallsCode);
  EXPECT_EQ(shareID(*code), "SFCIWRHd");

  auto lines = ShareLines("raidsay", "Halls of Fate — Raid", kHallsGuide);
  ASSERT_TRUE(lines) << lines.error().message();
  ASSERT_EQ(lines->size(), 1u);
  const std::string& line = (*lines)[0];
  // 61 characters of prefix, 151 of code, and 9 for "~" and the checksum.
  EXPECT_EQ(line.size(), 221u);
  EXPECT_EQ(line,
            "raidsay Vantorel guide: Halls of Fate Raid 1/1 ~VL1~SFCIWRHd~" + std::string(kHallsCode) + "~0b0453cd");

  auto back = joinGuide("SFCIWRHd", {std::string(kHallsCode)});
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, kHallsGuide);
}

TEST(ShareCode, E1_RoomArithmetic) {
  // The prefix has 61 characters, and 1006 - 61 = 945.
  EXPECT_EQ(partRoom("raidsay Vantorel guide: Halls of Fate Raid 1/1 ~VL1~SFCIWRHd~"), 945);
  // Here the prefix has 41, which would leave 965, so the cap of 950 applies.
  EXPECT_EQ(partRoom("raidsay Vantorel guide 2/2 ~VL1~SFCIWRHd~"), 950);

  // A 32-letter channel and a 60-character title: part 1 holds 866, the
  // later parts 928, so two parts hold 1,794 characters of code.
  const std::string command = "tellchannel " + std::string(32, 'c');
  const std::string title(60, 't');
  // splitCode never unpacks what it cuts, so a run of 'A' can stand for a code of any length
  // wanted. The prefixes have 140 and 78 characters, which gives the 866 and 928.
  auto two = splitCode(command, title, std::string(1794, 'A'));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  const GuidePart first = ParseGuidePart(seen((*two)[0]));
  const GuidePart second = ParseGuidePart(seen((*two)[1]));
  EXPECT_EQ(first.Chunk.size(), 866u);
  EXPECT_EQ(second.Chunk.size(), 928u);
  // The full first line reaches the limit exactly: 140 + 866 + 9 = 1015.
  for (const std::string& line : *two) EXPECT_LE(line.size(), 1015u);
  // One character more than two lines hold must open a third line.
  auto three = splitCode(command, title, std::string(1795, 'A'));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3u);
}

// The room of part 1 is the same for "1/1" and "1/2", so the first line stays full at 945 and the
// second carries the one character left.
TEST(ShareCode, OneCharacterPastAPartsRoomMakesASecondPart) {
  auto one = splitCode("raidsay", "Halls of Fate Raid", std::string(945, 'A'));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  auto two = splitCode("raidsay", "Halls of Fate Raid", std::string(946, 'A'));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ(ParseGuidePart(seen((*two)[1])).Chunk, "A");
  EXPECT_EQ(ParseGuidePart(seen((*two)[0])).Chunk.size(), 945u);
}

TEST(ShareCode, TooBigForSixteenLines) {
  // With a short title all 16 lines hold 950: the sum is then 15,200.
  const std::string code(16 * 950 + 1, 'A');
  // One character over what 16 lines hold; the error names both figures.
  auto lines = splitCode("raidsay", "x", code);
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().message(),
            "the guide is too big to share in chat: 15201 characters of code, and 16 lines hold about 15200");
  // The same length less one fits exactly, with all 16 lines full.
  auto fits = splitCode("raidsay", "x", std::string(16 * 950, 'A'));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 16u);
}

// The last two cases are about the cut at 60 characters. In the first it falls inside a word and
// keeps all 60; in the second the 60th character is a blank, which is trimmed away, so 59 stay.
TEST(ShareCode, AsciiTitle) {
  struct Case {
    std::string_view title, want;
  } cases[] = {
      {"Halls of Fate — Raid", "Halls of Fate Raid"},
      {"Überfäll", "berf ll"},
      {"Ωμέγα", "untitled"},
      {"  a\t\tb  c ", "a b c"},
      {"Line\r\nbreak", "Line break"},
      {"Keep .,:;'()&!?+-/ these", "Keep .,:;'()&!?+-/ these"},
      {std::string_view("0123456789012345678901234567890123456789012345678 123456789012345678"),
       "0123456789012345678901234567890123456789012345678 1234567890"},
      {std::string_view("01234567890123456789012345678901234567890123456789012345678 abcdefghij"),
       "01234567890123456789012345678901234567890123456789012345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::asciiTitle(c.title), c.want) << c.title;
}

// Case and outer blanks don't matter to the known words, but the error and the channel's name keep
// the spelling given. The last two cases stand on both sides of the 32-character limit for a
// channel.
TEST(ShareCode, E4_ShareCommand) {
  struct Case {
    std::string_view dest, want, err;
  } cases[] = {
      {"", "raidsay", ""},
      {" RAID ", "raidsay", ""},
      {"Group", "gsay", ""},
      {"say", "say", ""},
      {" MyChan ", "tellchannel MyChan", ""},
      {"Guild", "", "guides can't be shared to Guild yet: raid, group or a chat channel"},
      {" ooc ", "", "guides can't be shared to ooc yet: raid, group or a chat channel"},
      {"my chan", "", "\"my chan\" isn't a chat channel's name (letters and digits)"},
      {"1abc", "", "\"1abc\" isn't a chat channel's name (letters and digits)"},
      {"Abcdefghijklmnopqrstuvwxyz123456", "tellchannel Abcdefghijklmnopqrstuvwxyz123456", ""},
      {"Abcdefghijklmnopqrstuvwxyz1234567", "",
       "\"Abcdefghijklmnopqrstuvwxyz1234567\" isn't a chat channel's name (letters and digits)"},
  };
  // A case fills either want or err; an empty err means that the destination must be accepted.
  for (const Case& c : cases) {
    auto got = ShareCommand(c.dest);
    if (c.err.empty()) {
      EXPECT_EQ(got.value_or("(error)"), c.want) << c.dest;
    } else {
      EXPECT_EQ(got ? "(no error)" : got.error().message(), c.err) << c.dest;
    }
  }
}

TEST(ShareCode, E3_ParseGuidePart) {
  const std::string line = seen(hallsLine());
  ASSERT_FALSE(line.empty());
  // The three copies below each change one character, in the code, the id and the part number, and
  // leave the old checksum in place.
  std::string swapped = line;
  const size_t chunkAt = line.find("~XcwxCg") + 1;
  // Picks 'y' when the character is already 'x', so that the copy is sure to differ.
  swapped[chunkAt + 3] = swapped[chunkAt + 3] == 'x' ? 'y' : 'x';
  std::string idChanged = line;
  idChanged[line.find("SFCIWRHd")] = 'T';
  std::string kChanged = line;
  // Turns 1/1 into 2/1, which is also an impossible number; the checksum is checked first, so that
  // is the problem reported.
  kChanged[line.find("1/1")] = '2';

  struct Case {
    std::string name, text;
    bool part;
    std::string id;
    int k, n;
    std::string chunk, problem;
  } cases[] = {
      {"no tag", "hello", false, "", 0, 0, "", ""},
      {"3 of 2", "Vantorel guide 3/2 ~VL1~SFCIWRHd~abc~4af7bea8", true, "SFCIWRHd", 3, 2, "abc",
       "part 3 of 2 can't be"},
      {"cut checksum", line.substr(0, line.size() - 3), true, "SFCIWRHd", 1, 1, "", "the line was cut or garbled"},
      {"no checksum", line.substr(0, line.rfind('~')), true, "SFCIWRHd", 1, 1, "", "the line was cut or garbled"},
      {"chunk changed", swapped, true, "SFCIWRHd", 1, 1, "", "its checksum is wrong (the line was changed on the way)"},
      {"id changed", idChanged, true, "TFCIWRHd", 1, 1, "", "its checksum is wrong (the line was changed on the way)"},
      {"k changed", kChanged, true, "SFCIWRHd", 2, 1, "", "its checksum is wrong (the line was changed on the way)"},
      {"sound with trailing blanks", line + "   ", true, "SFCIWRHd", 1, 1, std::string(kHallsCode), ""},
      {"inside a chat line", "\\aPC -1 Alice:Alice\\/a says to the raid party, \"" + line + "\"", false, "", 0, 0, "",
       "the line was cut or garbled"},
  };
  // Sets the rest of what is expected of the last case, found by its index: a case added before it
  // would need this 8 to move along. The quotation mark after the checksum is what makes that line
  // read as garbled, while its id and numbers are still found.
  cases[8].part = true, cases[8].id = "SFCIWRHd", cases[8].k = 1, cases[8].n = 1;
  for (const Case& c : cases) {
    const GuidePart p = ParseGuidePart(c.text);
    EXPECT_EQ(p.IsPart, c.part) << c.name;
    EXPECT_EQ(p.ID, c.id) << c.name;
    EXPECT_EQ(p.K, c.k) << c.name;
    EXPECT_EQ(p.N, c.n) << c.name;
    // A case with an empty chunk makes no claim about Chunk, which can be filled even when there
    // is a problem.
    if (!c.chunk.empty()) {
      EXPECT_EQ(p.Chunk, c.chunk) << c.name;
    }
    EXPECT_EQ(p.Problem, c.problem) << c.name;
  }

  // Impossible numbers with a checksum that fits.
  for (auto [k, n] : {std::pair{0, 2}, std::pair{17, 17}}) {
    const std::string text =
        fmt::format("Vantorel guide {}/{} ~VL1~SFCIWRHd~abc~{}", k, n, internal::partCRC("SFCIWRHd", k, n, "abc"));
    EXPECT_EQ(ParseGuidePart(text).Problem, fmt::format("part {} of {} can't be", k, n));
  }
}

TEST(ShareCode, JoiningAndUnpackingRefuseWhatIsNotAGuide) {
  // The cut at 100 is arbitrary: joining looks at the whole code, not at where it was divided.
  const std::string a(kHallsCode.substr(0, 100));
  const std::string b(kHallsCode.substr(100));
  EXPECT_TRUE(joinGuide("SFCIWRHd", {a, b}));
  // The same pieces in the wrong order hash to another id.
  EXPECT_EQ(joinGuide("SFCIWRHd", {b, a}).error().message(), "its parts don't add up to the guide that was sent");
  auto other = packGuide("# Another guide\n");
  ASSERT_TRUE(other);
  EXPECT_EQ(joinGuide("SFCIWRHd", {a, *other}).error().message(), "its parts don't add up to the guide that was sent");

  // Padding is refused because '=' isn't in the alphabet. The single "a" on the next line already
  // fails on its length.
  EXPECT_EQ(unpackGuide("abc=").error().message(), "its code isn't base64url");
  EXPECT_EQ(unpackGuide("a").error().message(), "its code isn't base64url");
  // 60 characters decode to 45 whole bytes, so base64url is satisfied and it is inflate that finds
  // the stream ending too early.
  EXPECT_EQ(unpackGuide(kHallsCode.substr(0, 60)).error().message(), "its code doesn't unpack");

  // Exactly the limit must pass. One byte more fills the whole output buffer and must be reported
  // as too big, not as broken.
  const std::string limit(internal::kMaxGuideBytes, 'a');
  auto fits = unpackGuide(*packGuide(limit));
  ASSERT_TRUE(fits) << fits.error().message();
  EXPECT_EQ(fits->size(), internal::kMaxGuideBytes);
  EXPECT_EQ(unpackGuide(*packGuide(limit + "a")).error().message(), "it unpacks to more than a guide could be");
  // The byte 0xff occurs nowhere in valid UTF-8, so this unpacks well and fails only the text
  // check.
  EXPECT_EQ(unpackGuide(*packGuide("bad \xff byte")).error().message(), "it isn't text");
}

// randomText is valid UTF-8 of about n bytes, with characters of every
// length and enough repeats to pack like real text.
std::string randomText(std::mt19937& rng, size_t n) {
  // Covers the lengths UTF-8 has, from one byte to four, up to U+10FFFF, the highest code point
  // there is.
  static constexpr char32_t kRunes[] = {'a', 'b', ' ', '\n', '#', '"', 0xE9, 0x3A9, 0x2014, 0x1F600, 0x10FFFF};
  std::string out;
  std::uniform_int_distribution<size_t> pick(0, std::size(kRunes) - 1);
  std::uniform_int_distribution<int> ascii(0x20, 0x7e);
  // Characters are added whole, so the text can end up to three bytes past n; for 0 it is empty.
  while (out.size() < n) {
    if (rng() % 3 == 0) {
      out += static_cast<char>(ascii(rng));
    } else {
      core::utf8::AppendRune(out, kRunes[pick(rng)]);
    }
  }
  return out;
}

TEST(ShareCode, ShuffledLinesJoinBackToTheGuide) {
  // A fixed seed repeats the same texts, shuffles and changes on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(68);
  std::vector<std::string> guides;
  for (std::string_view name : {"halls.md", "boss.timeline", "list.timeline", "show.timeline", "timer.timeline"}) {
    guides.push_back(testsupport::ReadAll(testsupport::TestData("timeline/" + std::string(name))));
    ASSERT_FALSE(guides.back().empty()) << name;
  }
  for (size_t size : {0, 1, 200, 2000, 6000, 10000}) guides.push_back(randomText(rng, size));

  for (const std::string& guide : guides) {
    auto lines = ShareLines("tellchannel Raiders", "A guide", guide);
    // Random text packs poorly, so a large guide may not fit into 16 lines. That is allowed, but
    // no other error is.
    if (!lines) {
      EXPECT_TRUE(lines.error().message().starts_with("the guide is too big")) << lines.error().message();
      continue;
    }
    // Stands for parts that arrive in any order. The sort by K below restores the order joinGuide
    // needs.
    std::shuffle(lines->begin(), lines->end(), rng);
    std::vector<GuidePart> parts;
    for (const std::string& line : *lines) {
      parts.push_back(ParseGuidePart(seen(line)));
      ASSERT_EQ(parts.back().Problem, "") << line;
    }
    std::sort(parts.begin(), parts.end(), [](const GuidePart& a, const GuidePart& b) { return a.K < b.K; });
    std::vector<std::string> chunks;
    for (const GuidePart& p : parts) chunks.push_back(p.Chunk);
    // The id can come from whichever part is first, since all lines of a share carry the same one.
    auto back = joinGuide(parts[0].ID, chunks);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, guide);

    // One character changed anywhere in the part is noticed.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_~/ ";
    std::string line = seen((*lines)[0]);
    const size_t from = line.find(" ~VL1~") - 4;
    std::uniform_int_distribution<size_t> at(from, line.size() - 1);
    const size_t i = at(rng);
    char c = kAlphabet[rng() % kAlphabet.size()];
    // The character drawn may be the one already there; it is then replaced by another, so that
    // the line really changes.
    if (c == line[i]) c = c == 'A' ? 'B' : 'A';
    line[i] = c;
    const GuidePart changed = ParseGuidePart(line);
    // A change inside the tag leaves a text that is no part at all, which counts as noticed too.
    EXPECT_TRUE(!changed.IsPart || !changed.Problem.empty()) << line;
  }
}

}  // namespace
}  // namespace vantorel::triggers
