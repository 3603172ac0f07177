/*
 * Tests the boss store from verdicts down to the bytes of its file, and the functions that
 * recognise surges. Tests on the MobsTest fixture run against a small list with one zone, Keep, so
 * their verdicts do not depend on the shipped data. Those that only need verdicts use NewMobs,
 * while the file tests load from a scratch path, change the store, save, and then compare the text
 * on disk or load it again. The function tests need neither store nor lists.
 */
#include "sides/mobs.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sides/lists.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::sides {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadAll;
using testsupport::WriteAll;

std::string Fixture(std::string_view name) { return ReadAll(testsupport::TestData("sides") / name); }

// A small boss list in place of the shipped one.
internal::BossLists testLists() {
  // Holds one plain boss and one two-mob encounter, enough to tell a mob's own name from an
  // encounter title. The zone has no bracketed instance, so it covers "Keep [Heroic]" and "Keep
  // [Solo]" alike.
  return internal::ParseLists(std::vector<core::EmbeddedFile>{{"test.tsv",
                                                               "Keep\tBoss One\n"
                                                               "Keep\tTwin A\tTwins\n"
                                                               "Keep\tTwin B\tTwins\n"}});
}

class MobsTest : public testsupport::StoreTest {
 protected:
  // GoogleTest builds a new fixture for each test, so the lists are swapped in before the body
  // runs and the previous ones return afterwards.
  internal::ScopedLists lists_{testLists()};
};

// Sets up zones where different sources compete, then checks verdict and reason together, since a
// right verdict from the wrong source would otherwise pass.
TEST_F(MobsTest, WhyTakesTheStrongestSource) {
  Mobs m = NewMobs();
  ASSERT_TRUE(m.Learn("Keep [Heroic]", "Boss One", "trash", "you"));
  ASSERT_TRUE(m.Learn("Keep [Heroic]", "a rat", "boss", "you"));
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Zed", "boss", "surge"));
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Amp", "trash", "surge"));
  // Hall learns only trash, so its boss count stays 0 and unlearnt mobs there are still judged by
  // name.
  ASSERT_TRUE(m.Learn("Hall [Raid]", "Amp", "trash", "surge"));

  struct Case {
    std::string zone, mob;
    bool boss;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {"Keep [Heroic]", "Boss One", false, "you"},  // the user's mark beats the list
      {"Keep [Heroic]", "a rat", true, "you"},
      {"Keep [Heroic]", "Twin A", true, "list"},
      {"Keep [Heroic]", "Orc Lord", false, "list"},  // a listed zone is listed in full
      {"Keep [Solo]", "Boss One", true, "list"},     // marks belong to the full zone name
      {"Zek [Raid]", "Zed", true, "surge"},
      {"Zek [Raid]", "Amp", false, "surge"},
      {"Zek [Raid]", "Big Named", false, "surge"},  // the zone's bosses are known
      {"Hall [Raid]", "Amp", false, "surge"},
      {"Hall [Raid]", "Big Named", true, "name"},  // only trash was learnt there
      {"Elsewhere", "Big Named", true, "name"},
      {"Elsewhere", "a rat", false, "name"},
  };
  for (const Case& c : cases) {
    const BossReason r = m.Why(c.zone, c.mob);
    EXPECT_EQ(r.Boss, c.boss) << c.zone << " / " << c.mob;
    EXPECT_EQ(r.Reason, c.reason) << c.zone << " / " << c.mob;
    EXPECT_EQ(m.Boss(c.zone, c.mob), c.boss);
    // KnownBoss must agree with Why except where the name alone made the mob a boss, as for Big
    // Named in Hall.
    EXPECT_EQ(m.KnownBoss(c.zone, c.mob), c.boss && c.reason != "name") << c.zone << " / " << c.mob;
  }

  // A default-made Mobs has no state at all, yet the list still answers for Keep, and Zed in Zek
  // falls through to the name.
  const Mobs absent;
  EXPECT_EQ(absent.Why("Keep [Heroic]", "Boss One").Reason, "list");
  EXPECT_TRUE(absent.Why("Keep [Heroic]", "Boss One").Boss);
  EXPECT_EQ(absent.Why("Zek [Raid]", "Zed").Reason, "name");
}

TEST_F(MobsTest, LearnReportsChanges) {
  struct Call {
    std::string zone, mob, kind, by;
    bool changed;
  };
  // The calls run in order on one store, so each result depends on the rows before it: the second
  // is refused only because the first stored the same kind. Reordering rows changes the expected
  // values.
  const std::vector<Call> calls = {
      {"Zek [Raid]", "Zed", "boss", "surge", true},
      {"Zek [Raid]", "Zed", "boss", "surge", false},  // the same again
      {"Zek [Raid]", "Zed", "trash", "surge", true},
      {"Zek [Raid]", "Zed", "boss", "you", true},  // a mark is separate from the surge entry
      {"Zek [Raid]", "Zed", "boss", "you", false},
      {"Zek [Raid]", "Zed", "trash", "you", true},
      {"Unknown Zone", "Zed", "boss", "you", false},
      {"", "Zed", "boss", "you", false},
      {"Zek [Raid]", "", "boss", "you", false},
      {"Zek [Raid]", "Zed", "named", "you", false},
      {"Zek [Raid]", "Zed", "boss", "list", false},
      {"Zek [Raid]", "Zed", "boss", "You", false},
  };
  Mobs m = NewMobs();
  for (const Call& c : calls) {
    EXPECT_EQ(m.Learn(c.zone, c.mob, c.kind, c.by), c.changed)
        << c.zone << " / " << c.mob << " / " << c.kind << " / " << c.by;
  }

  EXPECT_FALSE(m.Learnable("Unknown Zone"));
  EXPECT_FALSE(m.Learnable(""));
  EXPECT_TRUE(m.Learnable("Zek [Raid]"));
  // Every call on the absent store has to cope with a null state: changes are refused, ReadSaved
  // is true, and Save succeeds without doing anything.
  Mobs absent;
  EXPECT_FALSE(absent.Learnable("Zek [Raid]"));
  EXPECT_FALSE(absent.Learn("Zek [Raid]", "Zed", "boss", "you"));
  EXPECT_FALSE(absent.Unmark("Zek [Raid]", "Zed"));
  EXPECT_TRUE(absent.ReadSaved());
  absent.SetReadSaved();
  EXPECT_TRUE(absent.Save());
}

// Guards the count Learn keeps beside the entries. Zed takes it to 1, which makes Big Named trash
// by "surge"; relearning Zed as trash takes it back to 0, so the name decides again.
TEST_F(MobsTest, RelearningASurgeBossAsTrashLowersTheZonesBossCount) {
  Mobs m = NewMobs();
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Zed", "boss", "surge"));
  EXPECT_EQ(m.Why("Zek [Raid]", "Big Named").Reason, "surge");
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Zed", "trash", "surge"));
  EXPECT_EQ(m.Why("Zek [Raid]", "Big Named").Reason, "name");
  EXPECT_TRUE(m.Why("Zek [Raid]", "Big Named").Boss);
}

TEST_F(MobsTest, UnmarkRemovesTheMark) {
  Mobs m = NewMobs();
  EXPECT_FALSE(m.Unmark("Keep [Heroic]", "Boss One"));
  ASSERT_TRUE(m.Learn("Keep [Heroic]", "Boss One", "trash", "you"));
  EXPECT_TRUE(m.Unmark("Keep [Heroic]", "Boss One"));
  EXPECT_FALSE(m.Unmark("Keep [Heroic]", "Boss One"));
  // With the "trash" mark gone, the list's verdict shows again, so setting the mark did not alter
  // the list.
  EXPECT_EQ(m.Why("Keep [Heroic]", "Boss One").Reason, "list");
}

TEST_F(MobsTest, Fight) {
  Mobs m = NewMobs();
  // Marked Zone is in no list, so these marks alone make it known to Fight.
  ASSERT_TRUE(m.Learn("Marked Zone", "a rat", "boss", "you"));
  ASSERT_TRUE(m.Learn("Marked Zone", "Orc Lord", "trash", "you"));

  struct Case {
    std::string zone, title, kind;
    std::vector<std::string> mobs;
    FightTitle want;
  };
  // In the fifth row Orc Lord is no listed boss, so the search goes on to Twin B, whose encounter
  // supplies the title "Twins". In the sixth the title is itself an encounter, so its bosses are
  // found with no mobs given.
  const std::vector<Case> cases = {
      {"Keep [Heroic]", "Orc Lord", "", {"Twin A"}, {"Orc Lord", ""}},  // no kind: unchanged
      {"Keep [Heroic]", "", "trash", {"Twin A"}, {"", "trash"}},         // no title: unchanged
      {"Elsewhere", "a rat", "trash", {"Big Named"}, {"a rat", "trash"}},  // zone not known
      {"Keep [Heroic]", "Orc Lord", "named", {"Orc Lord", "a rat"}, {"Orc Lord", "trash"}},
      {"Keep [Heroic]", "Orc Lord", "trash", {"Orc Lord", "Twin B"}, {"Twins", "named"}},
      {"Keep [Heroic]", "Twins", "trash", {}, {"Twins", "named"}},  // the encounter's own mobs
      {"Keep [Heroic]", "Boss One", "trash", {}, {"Boss One", "named"}},
      {"Marked Zone", "Orc Lord", "named", {"Orc Lord", "a rat"}, {"a rat", "named"}},
      {"Marked Zone", "Orc Lord", "named", {"a wolf"}, {"Orc Lord", "trash"}},
      {"Marked Zone", "Orc Lord", "trash", {"Big Named"}, {"Big Named", "named"}},  // by its name
  };
  // Title and kind are compared as a pair, because Fight has to replace or keep them together.
  for (const Case& c : cases) {
    EXPECT_EQ(m.Fight(c.zone, c.title, c.kind, c.mobs), c.want) << c.zone << " / " << c.title;
  }
  // Without a store only the lists make a zone known.
  EXPECT_EQ(Mobs().Fight("Keep", "Orc Lord", "trash", {"Twin B"}), (FightTitle{"Twins", "named"}));
  // The marks set above belong to m, not to this absent store, so the zone is unknown and the kind
  // "named" survives.
  EXPECT_EQ(Mobs().Fight("Marked Zone", "Orc Lord", "named", {"a rat"}), (FightTitle{"Orc Lord", "named"}));
}

TEST(MobsFunctionsTest, SurgeAbility) {
  struct Case {
    std::string ability;
    bool surge;
  };
  // Digits and hyphens separate words, so "Surge2Power" and "Power-Surge" both contain the word
  // "surge". "Surged", "Surgeon's" and "Insurgent" contain the letters, but no word of theirs ends
  // in "surge" or equals one of the two other forms.
  for (const Case& c : std::vector<Case>{{"Cosmic Surge", true},
                                         {"surging tide", true},
                                         {"Resurge", true},
                                         {"Surges of Power", true},
                                         {"Power-Surge", true},
                                         {"Surge2Power", true},
                                         {"SURGE", true},
                                         {"Surgeon's Cut", false},
                                         {"Surged", false},
                                         {"Insurgent", false},
                                         {"", false}}) {
    EXPECT_EQ(SurgeAbility(c.ability), c.surge) << c.ability;
  }
}

TEST(MobsFunctionsTest, RaidZone) {
  struct Case {
    std::string zone;
    bool raid;
  };
  // Case and a trailing blank do not matter, but the word has to be inside brackets that close the
  // name: "Zek Raid" and "Zek [Raid] x" both fail.
  for (const Case& c : std::vector<Case>{{"Zek [Raid]", true},
                                         {"Zek [RAID]", true},
                                         {"Zek [Event Raid] ", true},
                                         {"Zek [Heroic]", false},
                                         {"Zek Raid", false},
                                         {"Zek [Raid] x", false},
                                         {"", false}}) {
    EXPECT_EQ(RaidZone(c.zone), c.raid) << c.zone;
  }
}

TEST(MobsFunctionsTest, SurgeMob) {
  // Only YOU and Ann are ours, so Zed and Amp count as mobs, and "Ann's wolf" is no ally by its
  // own name.
  const models::NameTest ally = [](std::string_view n) { return n == "YOU" || n == "Ann"; };
  auto ev = [](std::string src, std::string tgt, std::string ability) {
    models::CombatEvent e;
    e.Source = std::move(src);
    e.Target = std::move(tgt);
    e.Ability = std::move(ability);
    return e;
  };
  struct Case {
    std::string name, zone;
    models::CombatEvent e;
    bool want;
  };
  // The first row meets every condition and each later one breaks a single condition, so a failure
  // points to the check that went wrong. The pet row passes the plain ally test and is refused
  // only through its owner.
  const std::vector<Case> cases = {
      {"a mob's surge on us", "Zek [Raid]", ev("Zed", "Ann", "Cosmic Surge"), true},
      {"outside a raid", "Zek [Heroic]", ev("Zed", "Ann", "Cosmic Surge"), false},
      {"not a surge", "Zek [Raid]", ev("Zed", "Ann", "Bite"), false},
      {"by an ally", "Zek [Raid]", ev("Ann", "YOU", "Cosmic Surge"), false},
      {"by an ally's pet", "Zek [Raid]", ev("Ann's wolf", "YOU", "Cosmic Surge"), false},
      {"on a mob", "Zek [Raid]", ev("Zed", "Amp", "Cosmic Surge"), false},
      {"no source", "Zek [Raid]", ev("", "Ann", "Cosmic Surge"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SurgeMob(c.zone, &c.e, ally), c.want) << c.name;
  // A null event has to be refused before any of its fields is read.
  EXPECT_FALSE(SurgeMob("Zek [Raid]", nullptr, ally));
}

TEST_F(MobsTest, FileBytesAfterKnownCalls) {
  // Entries not learnt by surge and unknown kinds are dropped at load; their
  // zones stay as empty tables.
  WriteAll(Path("mobs.json"), R"({"zones": {"Empty [Raid]": {"X": {"kind": "boss", "by": "you"}},
    "Zek [Raid]": {"Odd": {"kind": "named", "by": "surge"}}},
    "marks": {"Hall [Heroic]": {"Cat": "maybe"}}, "other": 1})");
  // After loading, Empty, Zek and Hall are zones with no entries left, and the unknown member
  // "other" has not made the file count as damaged.
  Mobs m = LoadMobs(Path("mobs.json"));
  EXPECT_FALSE(m.ReadSaved());
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Zed", "boss", "surge"));
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Amp", "boss", "surge"));
  // Turns a learnt boss into trash, so the saved entry must hold the later kind and Zed remains
  // the zone's only boss.
  ASSERT_TRUE(m.Learn("Zek [Raid]", "Amp", "trash", "surge"));
  // The name holds characters that some JSON writers escape; the comparison with the fixture pins
  // down how they are written.
  ASSERT_TRUE(m.Learn("Hall [Heroic]", "Orc <the & one>", "trash", "you"));
  ASSERT_TRUE(m.Learn("Hall [Heroic]", "Boss", "boss", "you"));
  ASSERT_TRUE(m.Learn("Gone [Raid]", "Rat", "boss", "you"));
  // Unmark drops a zone together with its last mark, so Gone leaves nothing behind to be saved.
  ASSERT_TRUE(m.Unmark("Gone [Raid]", "Rat"));
  m.SetReadSaved();
  ASSERT_TRUE(m.Save());
  EXPECT_EQ(ReadAll(Path("mobs.json")), Fixture("mobs.json"));
  // Compares the full permission set, so an extra bit fails as well as a missing one: the owner
  // reads and writes, everyone else only reads.
  EXPECT_EQ(fs::status(Path("mobs.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // What was saved reads back the same.
  Mobs again = LoadMobs(Path("mobs.json"));
  EXPECT_TRUE(again.ReadSaved());
  // The boss count is not part of the file, so this holds only if LoadMobs counted Zed again.
  EXPECT_EQ(again.Why("Zek [Raid]", "Big Named").Reason, "surge");
  EXPECT_TRUE(again.Why("Zek [Raid]", "Zed").Boss);
  EXPECT_TRUE(again.Why("Hall [Heroic]", "Boss").Boss);
  // The flag is already true, but setting it still counts as a change, so the next Save really
  // writes and must produce the same bytes.
  again.SetReadSaved();
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(ReadAll(Path("mobs.json")), Fixture("mobs.json"));
}

TEST_F(MobsTest, AnEmptyStoreWritesOnlyItsZones) {
  Mobs m = LoadMobs(Path("mobs.json"));
  ASSERT_TRUE(m.Learn("Keep", "Rat", "boss", "you"));
  ASSERT_TRUE(m.Unmark("Keep", "Rat"));
  ASSERT_TRUE(m.Save());
  // The emptied marks and the false flag are left out, while "zones" stays as an empty object. The
  // text also fixes the one-blank indent and the missing final line end.
  EXPECT_EQ(ReadAll(Path("mobs.json")), "{\n \"zones\": {}\n}");
}

TEST_F(MobsTest, SaveWritesOnlyAfterAChange) {
  Mobs m = LoadMobs(Path("mobs.json"));
  // Success without a file: nothing has changed since loading, so there is nothing to write.
  ASSERT_TRUE(m.Save());
  EXPECT_FALSE(fs::exists(Path("mobs.json")));
  m.SetReadSaved();
  ASSERT_TRUE(m.Save());
  ASSERT_TRUE(fs::exists(Path("mobs.json")));
  // Removing the file makes a needless write visible, as a second Save that wrote the same content
  // would bring it back.
  fs::remove(Path("mobs.json"));
  ASSERT_TRUE(m.Save());
  EXPECT_FALSE(fs::exists(Path("mobs.json")));
}

TEST_F(MobsTest, AFailedSaveIsTriedAgain) {
  // The parent directory does not exist yet. Loading still gives a usable store, but Save has
  // nowhere to write and does not create the directory.
  Mobs m = LoadMobs(Path("missing/mobs.json"));
  ASSERT_TRUE(m.Learn("Keep", "Rat", "boss", "you"));
  EXPECT_FALSE(m.Save());
  fs::create_directory(Path("missing"));
  // Nothing was changed in between, so this write happens only because the failed Save left the
  // store marked as changed.
  ASSERT_TRUE(m.Save());
  EXPECT_THAT(ReadAll(Path("missing/mobs.json")), HasSubstr("\"Rat\": \"boss\""));
}

TEST_F(MobsTest, ADamagedFileIsMovedAside) {
  // Covers text that is not JSON, an empty file, a wrong outermost type, and wrong types at each
  // level below, down to a single mark and the flag.
  const std::vector<std::string> damaged = {
      "{not json",
      "",
      "[1, 2]",
      R"({"zones": []})",
      R"({"zones": {"Z": {"M": "boss"}}})",
      R"({"marks": {"Z": {"M": 1}}})",
      R"({"savedFightsRead": "yes"})",
  };
  for (const std::string& content : damaged) {
    // An older .bad file is put in place first, to show that moving the damaged file replaces it.
    WriteAll(Path("mobs.json.bad"), "an older damaged file");
    WriteAll(Path("mobs.json"), content);
    Mobs m = LoadMobs(Path("mobs.json"));
    EXPECT_FALSE(fs::exists(Path("mobs.json"))) << content;
    EXPECT_EQ(ReadAll(Path("mobs.json.bad")), content);
    EXPECT_FALSE(m.ReadSaved()) << content;
    // The store must stay usable after the move: it learns and saves to the original path, and
    // that save must leave the .bad copy alone.
    ASSERT_TRUE(m.Learn("Keep", "Rat", "boss", "you"));
    ASSERT_TRUE(m.Save());
    EXPECT_THAT(ReadAll(Path("mobs.json")), HasSubstr("Rat"));
    EXPECT_EQ(ReadAll(Path("mobs.json.bad")), content);
    fs::remove(Path("mobs.json"));
  }

  // null is an empty file, not a damaged one.
  fs::remove(Path("mobs.json.bad"));
  WriteAll(Path("mobs.json"), "null");
  Mobs m = LoadMobs(Path("mobs.json"));
  // The .bad file left by the loop was removed above, so finding one here could only mean that
  // "null" was treated as damage.
  EXPECT_FALSE(fs::exists(Path("mobs.json.bad")));
  EXPECT_FALSE(m.ReadSaved());
}

TEST_F(MobsTest, SaveDoesNotHoldTheStoreWhileWriting) {
  Mobs m = LoadMobs(Path("mobs.json"));
  ASSERT_TRUE(m.Learn("Keep", "First", "boss", "you"));
  bool blocked = false;
  // Declared outside the callback because a future from std::async waits for its task when
  // destroyed. Inside, it would wait for a blocked Learn while Learn waited for Save and Save for
  // the callback, and the test would hang instead of failing.
  std::future<bool> learnt;
  RunDuringRename([&] {
    // Learn runs on another thread so that a mutex held by Save would show up as waiting, not as
    // one thread locking twice.
    learnt = std::async(std::launch::async, [&] { return m.Learn("Keep", "Second", "boss", "you"); });
    // The time limit turns a blocked Learn into a reported failure and lets Save carry on.
    blocked = learnt.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  });
  ASSERT_TRUE(m.Save());
  EXPECT_FALSE(blocked) << "a change had to wait for the save to finish";
  EXPECT_TRUE(learnt.get());
  // The text was encoded before the rename, so the change made meanwhile is not in this file.
  EXPECT_THAT(ReadAll(Path("mobs.json")), Not(HasSubstr("Second")));
  // The change made during the save keeps the store changed.
  ASSERT_TRUE(m.Save());
  EXPECT_THAT(ReadAll(Path("mobs.json")), HasSubstr("Second"));
}

}  // namespace
}  // namespace vantorel::sides
