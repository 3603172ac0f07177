/*
 * Parses small blocks and checks which one, if any, reacts to a sample line. Results are compared
 * by block name, with the empty string for no block.
 */
#include "timeline/caught_by.h"

#include <gtest/gtest.h>

#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

// In a raw string the backslashes are literal, so the link markup stands in the sample as typed
// characters.
constexpr std::string_view kSample = R"(\aNPC 77 Lord Vex:Lord Vex\/a roars: The Ritual begins!)";

// The name is copied out before blocks, which keeps the timeline alive, goes away.
std::string caught(std::string_view text, std::string_view sample = kSample) {
  const Timelines blocks = runtest::Fed::parsed(text);
  const Timeline* t = CaughtBy(blocks, sample);
  return t ? t->Name : "";
}

TEST(CaughtBy, WhichMatchesCatch) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // In the links case the markup's closing "\/a" stands between "Lord Vex" and "roars", so the
  // pattern finds no match.
  const std::vector<Case> cases = {
      {"engage, hit and chat never catch",
       "timeline \"A\"\nstart engage \"Lord Vex\"\ntrigger hit \"roars\" tts \"x\"\n"
       "trigger chat /ritual/ tts \"x\"\nstop engage \"Lord Vex\"\n",
       ""},
      {"a seen entry does", "timeline \"A\"\nstart always\n0:10 \"R\" seen line /Ritual (?<what>\\w+)/\n", "A"},
      {"a plain emote catches in any case", "timeline \"A\"\nstart always\ntrigger emote \"THE RITUAL\" tts \"x\"\n", "A"},
      {"links stay in the sample", "timeline \"A\"\nstart always\ntrigger line /Lord Vex roars/ tts \"x\"\n", ""},
      {"of two catching blocks the first wins",
       "timeline \"A\"\nstart always\ntrigger line \"zzz\" tts \"x\"\n"
       "timeline \"B\"\nstart always\ntrigger line /Ritual/ tts \"x\"\n"
       "timeline \"C\"\nstart always\ntrigger line /begins/ tts \"x\"\n",
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caught(c.text), c.want);
  }
}

// The same block catches first, so only the Off flag set on its copy can explain the null result.
TEST(CaughtBy, AnOffTriggerDoesNotCatch) {
  const Timelines parsed = runtest::Fed::parsed("timeline \"A\"\nstart always\ntrigger line \"ritual begins\" tts \"x\"\n");
  ASSERT_EQ(CaughtBy(parsed, kSample), parsed[0].get());
  auto off = std::make_shared<Timeline>(*parsed[0]);
  off->Alerts[0].Off = true;
  EXPECT_EQ(CaughtBy(Timelines{off}, kSample), nullptr);
}

}  // namespace
}  // namespace vantorel::timeline
