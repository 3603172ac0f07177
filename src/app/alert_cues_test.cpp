/*
 * Drives the cues with a real announcer whose outputs, like the page and bar hooks, append a
 * tagged line to one shared list. A single comparison therefore checks both what happened and in
 * which order. Checks empty the list through take(), so a later one sees just its own calls.
 */
#include "app/alert_cues.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// AlertCuesTest records, in one list, what the player would hear and see.
class AlertCuesTest : public ::testing::Test {
 protected:
  // With withBar false the Bar hook stays empty, the case where bar text has nowhere to go.
  AlertCues cues(bool withBar = true) {
    auto voice = std::make_shared<sound::Announcer>(
        std::vector<std::string>{"chime", "ping"},
        sound::Announcer::Out{.Play = [this](std::string_view t) { got_.push_back("play " + std::string(t)); },
                              .Say = [this](std::string_view t, bool) { got_.push_back("say " + std::string(t)); }});
    AlertCues::Parts parts{.Voice = std::move(voice),
                           .Show = [this](const triggers::AlertEvent& e) {
                             got_.push_back(std::string(e.IsCancel ? "cancel " : "show ") + e.TriggerID);
                           }};
    if (withBar) {
      parts.Bar = [this](const triggers::BarMessage& m) {
        // Seconds are cut to a whole number, so a four-second bar ends in "4".
        got_.push_back("bar " + m.Text + " " + m.Color + " " + std::to_string(static_cast<int>(m.Seconds)));
      };
    }
    return AlertCues(std::move(parts));
  }
  std::vector<std::string> take() { return std::exchange(got_, {}); }

  std::vector<std::string> got_;
};

TEST_F(AlertCuesTest, AnAlertPlaysSaysAndShowsACancelOnlyShows) {
  const AlertCues c = cues();
  c.Fired({.TriggerID = "tl:Marks", .TTS = "Run", .Sound = "chime"});
  EXPECT_THAT(take(), ElementsAre("play chime", "say Run", "show tl:Marks"));
  // Only the known tones play; an empty text says nothing.
  c.Fired({.TriggerID = "x", .Sound = "bell"});
  // "bell" is not among the two tones the announcer was given and the call-out is empty, so just
  // the page hook leaves a line.
  EXPECT_THAT(take(), ElementsAre("show x"));
  // The tone is known and the text is set, so the silence comes from IsCancel alone.
  c.Fired({.TriggerID = "x", .TTS = "Cancelled line", .Sound = "chime", .IsCancel = true});
  EXPECT_THAT(take(), ElementsAre("cancel x"));
}

TEST_F(AlertCuesTest, ATimersWarningAndEndPlaySayAndShowTheirBars) {
  timers::Timer t;
  t.Color = "#ff0000";
  t.WarningTTS = "Slam soon";
  t.WarningSound = "ping";
  t.WarningBar = "Move out";
  t.EndTTS = "Slam now";
  t.EndBar = "Slammed";
  t.BarSeconds = 4;
  cues().TimerWarning(t);
  EXPECT_THAT(take(), ElementsAre("play ping", "say Slam soon", "bar Move out #ff0000 4"));
  // WarningSound is still "ping" here, yet no play line follows: the end cues have no tone.
  cues().TimerEnd(t);
  EXPECT_THAT(take(), ElementsAre("say Slam now", "bar Slammed #ff0000 4"));
  // Without an info bar the cues still speak; a quiet warning does nothing.
  t.EndTTS = "Done";
  cues(false).TimerEnd(t);
  EXPECT_THAT(take(), ElementsAre("say Done"));
  cues().TimerWarning(timers::Timer{.WarningSound = "none"});
  EXPECT_THAT(take(), IsEmpty());
}

}  // namespace
}  // namespace vantorel::app
