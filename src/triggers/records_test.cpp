/*
 * Pins down the JSON forms, the identity key, copying and the timer settings of the trigger
 * records. The JSON tests compare whole strings through encode, so a renamed key, a changed order
 * or a member newly written or left out fails them. The trigger form is also read back, both from
 * its own output and from older records with keys missing. The remaining tests call Key, Clone and
 * timerSpec directly on small records, and no test shares state with another.
 */
#include "triggers/records.h"

#include <string>

#include <gtest/gtest.h>

#include "core/json_record.h"
#include "core/json_writer.h"
#include "timers/manager.h"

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
  // The writer escapes the angle brackets, and the whole number 4 stands without a decimal point;
  // the three empty members leave no key.
  EXPECT_EQ(encode(BarMessage{.Text = "Run <out>", .Seconds = 4}), R"({"text":"Run \u003cout\u003e","seconds":4})");
  EXPECT_EQ(encode(BarMessage{.Text = "x", .Seconds = 2.5, .Color = "#ff0000", .Background = "#000000", .Card = "zone"}),
            R"({"text":"x","seconds":2.5,"color":"#ff0000","background":"#000000","card":"zone"})");
  // An empty zone is still written, since only offerId and guide are left out when empty or false.
  EXPECT_EQ(encode(ShareEvent{.Outcome = "queued", .From = "Kaelis", .Channel = "raid", .Name = "Pulls"}),
            R"({"outcome":"queued","from":"Kaelis","channel":"raid","name":"Pulls","zone":""})");
  EXPECT_EQ(encode(ShareEvent{.Outcome = "held", .OfferID = "o1", .Guide = true}),
            R"({"outcome":"held","from":"","channel":"","name":"","zone":"","offerId":"o1","guide":true})");
  EXPECT_EQ(encode(AlertEvent{.TriggerID = "t", .TTS = "run", .Timestamp = core::Time::FromUnix(1700000000)}),
            R"({"triggerId":"t","triggerName":"","category":"","tts":"run","sound":"","timerDuration":0,)"
            R"("timerWarning":0,"timerWarningTts":"","timestamp":"2023-11-14T22:13:20Z","isCancel":false,"rawLine":""})");
  // An unset timestamp is written as the first instant of year 1, and the nested bar message drops
  // its own empty members in the same way as a top-level one.
  EXPECT_EQ(encode(AlertEvent{.TimerDuration = 30, .TimerColor = "#ff0000", .TimerLinger = 2, .TimerPerTarget = true,
                              .TimerWarningSound = "ping", .Bar = BarMessage{.Text = "Adds", .Seconds = 3}, .HasTimer = true}),
            R"({"triggerId":"","triggerName":"","category":"","tts":"","sound":"","timerDuration":30,)"
            R"("timerWarning":0,"timerWarningTts":"","timerColor":"#ff0000","timerLinger":2,"timerPerTarget":true,)"
            R"("timerWarningSound":"ping","timestamp":"0001-01-01T00:00:00Z","isCancel":false,)"
            R"("bar":{"text":"Adds","seconds":3},"hasTimer":true,"rawLine":""})");
}


// The trigger file's form: the thirteen first keys and "sharedAt" always,
// every other key only when set.
TEST(TriggerRecordTest, JSONForm) {
  EXPECT_EQ(encode(Trigger{}),
            R"({"id":"","name":"","pattern":"","tts":"","sound":"","category":"","zoneRestricted":false,)"
            R"("enabled":false,"timerName":"","timerDuration":0,"timerWarning":0,"timerWarningTts":"",)"
            R"("cancelPattern":"","sharedAt":"0001-01-01T00:00:00Z"})");
  // Every field is set to something other than its default, so each key that may be left out shows
  // up in the text; a new field in the record's JSON form belongs here too.
  const Trigger full{.ID = "t1", .Name = "Adds", .Pattern = "adds <come>", .TTS = "Adds", .Sound = "chime",
                     .Category = "Zone [Raid]", .ZoneRestricted = true, .Enabled = true, .TimerName = "Wave",
                     .TimerDuration = 30, .TimerWarning = 5, .TimerWarningTTS = "soon", .CancelPattern = "dead",
                     .StartOn = "ability", .Ability = "Call", .AbilityBy = "list", .AbilityPlayers = {"Ann", "Bo"},
                     .AbilityTarget = "Boss", .Mob = "Boss", .MobState = "alive", .TimerColor = "red",
                     .TimerLinger = 2.5, .TimerRestart = "keep", .TimerPerTarget = true, .TimerDisplay = "hud",
                     .TimerWarningSound = "ping", .BarText = "Go", .BarSeconds = 4, .BarColor = "#ffffff",
                     .BarBackground = "#000000", .BarCard = "Adds", .SharedBy = "Ann",
                     .SharedAt = core::Time::FromUnix(1741205000), .Source = "pasted", .XML = "<Trigger />"};
  const std::string text = encode(full);
  EXPECT_EQ(text,
            R"({"id":"t1","name":"Adds","pattern":"adds \u003ccome\u003e","tts":"Adds","sound":"chime",)"
            R"("category":"Zone [Raid]","zoneRestricted":true,"enabled":true,"timerName":"Wave","timerDuration":30,)"
            R"("timerWarning":5,"timerWarningTts":"soon","cancelPattern":"dead","startOn":"ability","ability":"Call",)"
            R"("abilityBy":"list","abilityPlayers":["Ann","Bo"],"abilityTarget":"Boss","mob":"Boss","mobState":"alive",)"
            R"("timerColor":"red","timerLinger":2.5,"timerRestart":"keep","timerPerTarget":true,"timerDisplay":"hud",)"
            R"("timerWarningSound":"ping","barText":"Go","barSeconds":4,"barColor":"#ffffff","barBackground":"#000000",)"
            R"("barCard":"Adds","sharedBy":"Ann","sharedAt":"2025-03-05T20:03:20Z","source":"pasted"})");

  auto doc = core::ParseJSON(text);
  ASSERT_TRUE(doc);
  Trigger back;
  ASSERT_TRUE(core::DecodeJSON(doc->Root(), back));
  Trigger want = full;
  want.XML.clear();  // never stored
  // Trigger defines no equality, so the two records are compared through their encoded text.
  EXPECT_EQ(encode(back), encode(want));
  EXPECT_EQ(back.AbilityPlayers, want.AbilityPlayers);
}

// An old triggers.json record without "startOn" listens for log lines;
// one without "enabled" is off. Unknown keys are passed over.
TEST(TriggerRecordTest, OldFileRecordsWithMissingKeys) {
  auto doc = core::ParseJSON(R"([{"id":"a","name":"A","pattern":"boom","enabled":true,"extra":1},)"
                             R"({"id":"b","name":"B","pattern":"bang"}])");
  ASSERT_TRUE(doc);
  std::vector<Trigger> ts;
  ASSERT_TRUE(core::DecodeJSON(doc->Root(), ts));
  // The checks below index both elements, so a wrong size must end the test here.
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].StartOn, "");
  EXPECT_TRUE(ts[0].Enabled);
  EXPECT_EQ(ts[1].StartOn, "");
  EXPECT_FALSE(ts[1].Enabled);
  EXPECT_TRUE(ts[1].SharedAt.IsZero());
}

// Each case pairs two records and says whether Key must treat them as the same trigger. Category
// spelling, names and actions must not matter; the letter case of a pattern must. Ability takes
// the place of the pattern only when StartOn is "ability", so two "hit" records with equal
// abilities but patterns "x" and "y" stay apart.
TEST(TriggerRecordTest, Key) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    Trigger a, b;
    bool same;
  } cases[] = {
      {"category case", {.Pattern = "boom", .Category = "Zone X"}, {.Pattern = "boom", .Category = "zone x"}, true},
      {"colour codes", {.Pattern = "boom", .Category = "\\#FF0000Zone X"}, {.Pattern = "boom", .Category = "#Zone X"}, true},
      {"pattern case", {.Pattern = "Boom"}, {.Pattern = "boom"}, false},
      {"names and actions", {.Name = "A", .Pattern = "boom", .TTS = "x"}, {.Name = "B", .Pattern = "boom", .TimerDuration = 3}, true},
      {"ability ignores pattern", {.Pattern = "x", .StartOn = "ability", .Ability = "Ward"}, {.Pattern = "y", .StartOn = "ability", .Ability = "WARD"}, true},
      {"hit keeps pattern", {.Pattern = "x", .StartOn = "hit", .Ability = "Ward"}, {.Pattern = "y", .StartOn = "hit", .Ability = "Ward"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.Key() == c.b.Key(), c.same) << c.name;
  // The s suffix keeps the NUL in the expected string, where a plain literal would end at it; an
  // empty category leaves the NUL as the last character.
  EXPECT_EQ((Trigger{.Pattern = "boom"}.Key()), "boom\0"s);
  EXPECT_EQ((Trigger{.StartOn = "ability", .Ability = "Ward"}.Key()), "ability:ward\0"s);
  // The colour code goes first, leaving " Zone [Heroic] ", then the white space is trimmed and the
  // letters are lowered; the brackets are part of the name and stay.
  EXPECT_EQ((Trigger{.Pattern = "boom", .Category = " \\#00FF00Zone [Heroic] "}.Key()), "boom\0zone [heroic]"s);
}

TEST(TriggerRecordTest, CloneHasItsOwnPlayersList) {
  const Trigger t{.Name = "A", .AbilityPlayers = {"Ann", "Bo"}, .SharedBy = "Cy", .XML = "<Trigger />"};
  Trigger c = t.Clone();
  // One change grows the list and the other overwrites an element in it, so a list shared with the
  // original would show up either way.
  c.AbilityPlayers.push_back("Di");
  c.AbilityPlayers[0] = "Al";
  c.SharedBy.clear();
  EXPECT_EQ(t.AbilityPlayers, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(t.SharedBy, "Cy");
  EXPECT_EQ(c.XML, "<Trigger />");
}

TEST(TriggerRecordTest, TimerSpec) {
  const timers::Spec none = timerSpec(Trigger{.TimerDuration = 10, .TimerWarningSound = "none"}, "T");
  EXPECT_EQ(none.WarningSound, "");
  const timers::Spec s = timerSpec(Trigger{.TimerDuration = 2.5, .TimerLinger = 1.5, .TimerWarningSound = "ping"}, "T");
  // 2.5 seconds times 1e9 is exactly 2,500,000,000 nanoseconds, so cutting off the fraction loses
  // nothing and the comparison can be exact.
  EXPECT_EQ(s.Duration, std::chrono::milliseconds(2500));
  EXPECT_EQ(s.Linger, std::chrono::milliseconds(1500));
  EXPECT_EQ(s.WarningSound, "ping");
  EXPECT_EQ(s.Name, "T");
}

}  // namespace
}  // namespace vantorel::triggers
