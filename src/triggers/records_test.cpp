#include "triggers/records.h"

#include <string>

#include <gtest/gtest.h>

#include "core/json_writer.h"

namespace vantorel::triggers {
namespace {

template <typename T>
std::string encode(const T& v) {
  core::JSONWriter w;
  core::EncodeJSON(w, v);
  return w.Take();
}

// The dashboard's messages carry these records as they are: their keys,
// and which of them are left out when empty, are what the pages read.
TEST(RecordsTest, JSONKeysAndOmittedMembers) {
  EXPECT_EQ(encode(BarMessage{.Text = "Run <out>", .Seconds = 4}), R"({"text":"Run \u003cout\u003e","seconds":4})");
  EXPECT_EQ(encode(BarMessage{.Text = "x", .Seconds = 2.5, .Color = "#ff0000", .Background = "#000000", .Card = "zone"}),
            R"({"text":"x","seconds":2.5,"color":"#ff0000","background":"#000000","card":"zone"})");
  EXPECT_EQ(encode(ShareEvent{.Outcome = "queued", .From = "Kaelis", .Channel = "raid", .Name = "Pulls"}),
            R"({"outcome":"queued","from":"Kaelis","channel":"raid","name":"Pulls","zone":""})");
  EXPECT_EQ(encode(ShareEvent{.Outcome = "held", .OfferID = "o1", .Guide = true}),
            R"({"outcome":"held","from":"","channel":"","name":"","zone":"","offerId":"o1","guide":true})");
  EXPECT_EQ(encode(AlertEvent{.TriggerID = "t", .TTS = "run", .Timestamp = core::Time::FromUnix(1700000000)}),
            R"({"triggerId":"t","triggerName":"","category":"","tts":"run","sound":"","timerDuration":0,)"
            R"("timerWarning":0,"timerWarningTts":"","timestamp":"2023-11-14T22:13:20Z","isCancel":false,"rawLine":""})");
  EXPECT_EQ(encode(AlertEvent{.TimerDuration = 30, .TimerColor = "#ff0000", .TimerLinger = 2, .TimerPerTarget = true,
                              .TimerWarningSound = "ping", .Bar = BarMessage{.Text = "Adds", .Seconds = 3}, .HasTimer = true}),
            R"({"triggerId":"","triggerName":"","category":"","tts":"","sound":"","timerDuration":30,)"
            R"("timerWarning":0,"timerWarningTts":"","timerColor":"#ff0000","timerLinger":2,"timerPerTarget":true,)"
            R"("timerWarningSound":"ping","timestamp":"0001-01-01T00:00:00Z","isCancel":false,)"
            R"("bar":{"text":"Adds","seconds":3},"hasTimer":true,"rawLine":""})");
}

}  // namespace
}  // namespace vantorel::triggers
