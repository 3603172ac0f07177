#include "sound/announcer.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::sound {
namespace {

using ::testing::ElementsAre;

// Heard records what reached the speaker: "play <tone>", "say <text>" and
// "say! <text>" for a call-out that drops what is still being said.
struct Heard {
  std::vector<std::string> got;
  Announcer::Out Out() {
    return {.Play = [this](std::string_view tone) { got.push_back("play " + std::string(tone)); },
            .Say = [this](std::string_view text, bool cancel) {
              got.push_back((cancel ? "say! " : "say ") + std::string(text));
            }};
  }
  std::vector<std::string> Take() { return std::exchange(got, {}); }
};

TEST(AnnouncerTest, OnlyTheKnownTonesPlay) {
  Heard h;
  const Announcer a({"chime", "siren"}, h.Out());
  a.Play("chime");
  for (const char* tone : {"none", "", "Chime", "bell"}) a.Play(tone);
  EXPECT_THAT(h.Take(), ElementsAre("play chime"));
}

TEST(AnnouncerTest, TheRepeatFilterSaysALineOnceAndCutsAPileUpShort) {
  Heard h;
  Announcer a({}, h.Out());
  a.Say("");
  a.Say("Run");
  a.Say("Run");
  EXPECT_THAT(h.Take(), ElementsAre("say Run"));
  for (const char* line : {"Two", "Three", "Four"}) a.Say(line);
  EXPECT_THAT(h.Take(), ElementsAre("say Two", "say Three", "say Four"));
  // Four lines pending: the fifth drops what is still being said.
  a.Say("Five");
  EXPECT_THAT(h.Take(), ElementsAre("say! Five"));
}

}  // namespace
}  // namespace vantorel::sound
