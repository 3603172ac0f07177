/*
 * Checks the Stat Lab from its small text helpers up to its pages. The first tests call the
 * number, day list and chart functions directly on values made in place. The StatLabTest cases
 * save fights to disk, then start a server over them and read its responses, so SaveStats has to
 * run before StartLab. They look at pages, charts, notes and the on/off switch, often with the
 * stored record or the settings file as a second witness. StatLabPartialTest needs no saved fight:
 * it renders the analysis partial from a result filled in by hand, which lets it use numbers such
 * as NaN and infinity.
 */
#include "web/layout.h"
#include "web/statlab_page.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/utf8.h"
#include "testsupport/stat_fights.h"
#include "web/testing/saved_fights.h"
#include "web/server.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The pair 99.94 and 99.96 sits on either side of a rounding step: the first stays "99.9", the
// second becomes 100.0 and loses its ".0". -0.04 rounds to zero and must not keep its minus sign.
TEST(StatNumber, Texts) {
  const struct {
    double x;
    const char* want;
  } cases[] = {
      {1'500'000, "1.5M"}, {1234.5, "1,235"}, {-1234, "-1,234"}, {99.94, "99.9"}, {99.96, "100"},
      {12.0, "12"},        {12.34, "12.3"},   {0.04, "0"},       {-0.04, "0"},    {100.5, "101"},
      {std::numeric_limits<double>::infinity(), "n/a"},           {std::nan(""), "n/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(statNumber(c.x), c.want) << c.x;
  EXPECT_EQ(commas(-1234567), "-1,234,567");
  EXPECT_EQ(commas(999), "999");
  EXPECT_EQ(effectText(0.9, 0.0234), "0.90 ± 0.02");
  // The session is a path segment, so a blank becomes %20 and not the "+" of a form.
  EXPECT_EQ(labURL("a b", 7), "/statlab/a%20b/7");
}

// Only the fields that labList needs for this test are filled in; the rest keep their defaults.
// The start is in Unix seconds.
storage::HeaderRef record(std::string session, int64_t id, int64_t start) {
  auto h = std::make_shared<storage::Header>();
  h->SessionID = std::move(session);
  h->ID = id;
  h->Title = fmt::format("fight {}", id);
  h->StartTime = core::Time::FromUnix(start);
  return h;
}

// The first two fights are 12 hours apart and share a day, while the third is only 10 hours before
// the second and gets its own. That shows that the calendar day splits the list, not the distance
// in time.
TEST(LabList, DaysFollowTheFights) {
  // 2025-03-04 21:00 and 09:00 UTC, then the day before; newest first.
  const std::vector<storage::HeaderRef> fights = {record("s2", 3, 1741122000), record("s2", 2, 1741078800),
                                                  record("s1", 1, 1741042800)};
  const LabList l = labList(fights, "s2", 2);
  ASSERT_EQ(l.Days.size(), 2u);
  EXPECT_EQ(l.Days[0].Day, "Tue Mar 4, 2025");
  ASSERT_EQ(l.Days[0].Fights.size(), 2u);
  EXPECT_EQ(l.Days[1].Day, "Mon Mar 3, 2025");
  ASSERT_TRUE(l.Sel.has_value());
  EXPECT_EQ(l.Sel->ID, 2);
  // Selected is set on the copy inside the day as well as on Sel, and only for the fight asked
  // for.
  EXPECT_TRUE(l.Days[0].Fights[1].Selected);
  EXPECT_FALSE(l.Days[0].Fights[0].Selected);
  EXPECT_EQ(l.Sel->URL, "/statlab/s2/2");
  EXPECT_EQ(l.Sel->EncURL, "/encounters/s2/2");
  // The id alone is not enough: fight 2 exists in s2, but asking for it in s3 selects nothing.
  EXPECT_FALSE(labList(fights, "s3", 2).Sel.has_value());
}

// Each row is a time and the values in the order of the names. A stat gets a point at its first
// value and then only when the value differs from the last one seen, so NaN or a missing value
// neither adds a point nor counts as a change.
TEST(BuildStatChart, PointsWhereAStatChanges) {
  testsupport::StatFightBuilder b({"crit_bonus", "ability_mod", "fervor"}, 0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  b.Snapshot(-5, {10, 100}).Snapshot(2, {10, nan}).Snapshot(4, {12, 100}).Snapshot(6, {12, 100}).Snapshot(8, {10});
  const StatChartData d = buildStatChart(b.Fight());
  // The readings run up to second 8, yet the duration is 1, so late readings don't stretch it.
  EXPECT_EQ(d.Duration, 1);
  ASSERT_EQ(d.Stats.size(), 3u);
  EXPECT_EQ(d.Stats[0].Name, "crit bonus");
  EXPECT_TRUE(d.Stats[0].Percent);
  // The reading at -5 is placed at 0, the repeats at 2 and 6 add nothing, and the short row at 8
  // still carries this first stat.
  EXPECT_THAT(d.Stats[0].Points,
              ElementsAre(std::vector<double>{0, 10}, std::vector<double>{4, 12}, std::vector<double>{8, 10}));
  EXPECT_EQ(d.Stats[1].Name, "ability mod");
  EXPECT_FALSE(d.Stats[1].Percent);
  // The gap at 2 is followed by 100 again, the same value as before it, so the first point stays
  // the only one.
  EXPECT_THAT(d.Stats[1].Points, ElementsAre(std::vector<double>{0, 100}));
  // No row has a third value. The stat is still listed, with an empty array in the JSON and not a
  // missing field.
  EXPECT_TRUE(d.Stats[2].Points.empty());
  core::JSONWriter w;
  core::EncodeJSON(w, d);
  EXPECT_THAT(w.Take(), HasSubstr(R"({"name":"fervor","percent":true,"points":[]})"));
}

// A saved fight of Aldar's with stat-monitor tells and spell hits: every
// second the potency tell changes and five spells land once each.
std::vector<std::string> statLines(int64_t start, int seconds) {
  // Potency cycles through 100, 150, 200 and 250, and each amount is 100 * (k + 1) * (1 + potency
  // / 100): Smite does 200 at 100% and 350 at 250%. Fervor stays at 40%, so nothing in the fight
  // can show its effect. The tells are written before the hits that were computed from them.
  std::vector<std::string> out;
  const char* spells[] = {"Smite", "Ignite", "Blaze", "Torch", "Scorch"};
  for (int t = 0; t < seconds; ++t) {
    const int potency = 100 + (t % 4) * 50;
    out.push_back(testing::Stamped(start + t, fmt::format(R"(You tell Darq (3), "DarqUI_StatMon:Potency:{}%")", potency)));
    out.push_back(testing::Stamped(start + t, R"(You tell Darq (3), "DarqUI_StatMon:Fervor:40%")"));
    for (int k = 0; k < 5; ++k) {
      const int amount = static_cast<int>(std::lround(100.0 * (k + 1) * (1 + potency / 100.0)));
      out.push_back(testing::Stamped(start + t, fmt::format("YOUR {} hits a gnoll for {} points of heat damage.",
                                                             spells[k], amount)));
    }
  }
  return out;
}

class StatLabTest : public testing::SavedFightsTest {
 protected:
  // SaveStats saves fights with the owner's stats (or without, for a
  // plain fight) into the earlier session.
  struct Saved {
    // The fields are filled by position in the tests, as in {4, start, "no stats here", false}, so
    // their order matters.
    int64_t id;
    int64_t start;
    std::string title = "a gnoll";
    bool stats = true;
    // Left empty, the fight gets the lines of statLines.
    std::vector<std::string> lines;
  };
  // Saves through a manager of its own whose clock is a day before kNow, which puts the fights in
  // an earlier session than the server's. A failed ASSERT here leaves only this helper, and the
  // calling test goes on.
  void SaveStats(const std::vector<Saved>& fights) {
    core::ManualClock at(testsupport::kNow.Add(-testsupport::kDay));
    auto m = storage::NewManager(Path("data"), at);
    for (const Saved& f : fights) {
      testsupport::FightSpec s;
      s.id = f.id;
      s.title = f.title;
      s.start = core::Time::FromUnix(f.start);
      // The same 20 seconds as the lines made below, so the log text covers the whole fight.
      s.seconds = 20;
      s.lines = f.lines.empty() ? statLines(f.start, 20) : f.lines;
      s.enemies = {"a gnoll"};
      s.allies = {{"Aldar", 100}};
      s.proven = {"Aldar"};
      s.stats = f.stats;
      ASSERT_TRUE(m->Save(testsupport::MakeFight(s), "Aldar", std::chrono::seconds(30)));
    }
    // Closed before returning, so that the test starts its server after this manager is done with
    // the folder.
    m->Close();
  }
  // StartLab starts the dashboard with the switch, saving to the settings
  // file at cfg (empty: none).
  void StartLab(bool on, std::string cfg = {}) {
    Start({}, ServerOptions{.ConfigPath = std::move(cfg), .StatLab = on}, {});
  }
  // Tests append to this path to get other targets: "/note" for the note form, or "x" after id 0
  // for an id that isn't a number.
  std::string lab(int64_t id) const { return fmt::format("/statlab/{}/{}", kEarlier, id); }
};

// Fights 1 and 2 share a day, fight 3 is exactly one day earlier, and fight 4 is saved without
// stats, so it must stay out of the list.
TEST_F(StatLabTest, ListsFightsByDayAndAnalysesOne) {
  SaveStats({{1, testing::kFightStart}, {2, testing::kFightStart + 600}, {3, testing::kFightStart - 86400},
             {4, testing::kFightStart + 1200, "no stats here", false}});
  StartLab(true);
  // Set through the running server's store, after the start, so the list has to show the record as
  // it is now.
  ASSERT_TRUE(store_->SetNote(kEarlier, 2, "with the new ring"));

  const Response list = Get("/statlab");
  EXPECT_EQ(list.status, 200);
  const std::string& body = list.body;
  EXPECT_THAT(body, HasSubstr("Fights with your stats"));
  EXPECT_THAT(body, HasSubstr(R"(<h3 class="statlab-day">Thu Mar 7, 2024</h3>)"));
  EXPECT_THAT(body, HasSubstr(R"(<h3 class="statlab-day">Wed Mar 6, 2024</h3>)"));
  // Both headings were found above, so neither position is npos and the comparison really tells
  // the order: newest day first.
  EXPECT_LT(body.find("Thu Mar 7"), body.find("Wed Mar 6"));
  EXPECT_THAT(body, HasSubstr("with the new ring"));
  EXPECT_THAT(body, Not(HasSubstr("no stats here")));
  EXPECT_THAT(body, HasSubstr("run DarqUI's stat monitor"));

  const Response page = Get(lab(1));
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("<title>a gnoll · Stat Lab · Vantorel</title>"));
  EXPECT_THAT(page.body, HasSubstr(R"(class="active" aria-current="page")"));
  EXPECT_THAT(page.body, HasSubstr("Open in Encounters"));
  EXPECT_THAT(page.body, HasSubstr(fmt::format(R"(hx-post="/statlab/{}/1/note")", kEarlier)));
  EXPECT_THAT(page.body, HasSubstr("What your stats are worth here"));
  // 20 seconds with five spells each make the 100 hits.
  EXPECT_THAT(page.body, HasSubstr("100 spell hits matched"));
  EXPECT_THAT(page.body, HasSubstr("Against each other"));
  EXPECT_THAT(page.body, HasSubstr("1 Fervor ≈"));
  // Fervor's tells all say 40%, so its effect can't be measured and is taken as 1.
  EXPECT_THAT(page.body, HasSubstr(">1 (assumed)<"));
  EXPECT_THAT(page.body, HasSubstr("Your stats through the fight"));
  // Both chart sources are under /encounters and not under /statlab, so they don't depend on the
  // lab's switch.
  EXPECT_THAT(page.body, HasSubstr(fmt::format(R"(data-chart="cm" data-src="/encounters/{}/1/cmchart?c=Aldar")", kEarlier)));
  EXPECT_THAT(page.body, HasSubstr(fmt::format(R"(data-chart="stats" data-src="/encounters/{}/1/statchart")", kEarlier)));

  // The charts' documents.
  const Response stats = Get(fmt::format("/encounters/{}/1/statchart", kEarlier));
  EXPECT_EQ(stats.status, 200);
  // The first two points follow statLines: 100 at second 0, then 150 at second 1.
  EXPECT_THAT(stats.body, HasSubstr(R"({"name":"Potency","percent":true,"points":[[0,100],[1,150],)"));
  const Response cm = Get(fmt::format("/encounters/{}/1/cmchart?c=Aldar", kEarlier));
  EXPECT_EQ(cm.status, 200);
  EXPECT_THAT(cm.body, HasSubstr(R"("target":"a gnoll")"));
  // Every hit grew exactly with potency: no mitigation to measure.
  EXPECT_THAT(cm.body, HasSubstr(R"("why":"Your potency didn't change enough)"));

  // A fight without the owner's stats, one that can't be found.
  EXPECT_THAT(Get(lab(4)).body, HasSubstr("This fight has no stats of yours."));
  // A well-formed address of a fight that isn't there still gives a full page with status 200: the
  // reason stands where the analysis would be, and the list of days stays usable.
  const Response gone = Get(lab(9));
  EXPECT_EQ(gone.status, 200);
  EXPECT_THAT(gone.body, HasSubstr("This fight couldn&apos;t be opened: encounter not found"));
  EXPECT_THAT(gone.body, HasSubstr("Thu Mar 7, 2024"));
}

// The three targets are a session with a dot, the id "0x" and the id "-". Each is refused with 400
// on reading and on posting a note, while a well-formed reference to an absent fight gives 404.
TEST_F(StatLabTest, BadFightReferences) {
  SaveStats({{1, testing::kFightStart}});
  StartLab(true);
  for (const std::string& target : {std::string("/statlab/bad.session/1"), lab(0) + "x", std::string("/statlab/s/-")}) {
    const Response w = Get(target);
    EXPECT_EQ(w.status, 400) << target;
    EXPECT_EQ(w.body, "invalid fight\n") << target;
    const Response n = Post(target + "/note", "note=x", {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(n.status, 400) << target;
    EXPECT_EQ(n.body, "invalid fight\n") << target;
  }
  const Response missing = Post(lab(9) + "/note", "note=x");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, fmt::format("encounter 9 not found in session \"{}\"\n", kEarlier));
  const Response chart = Get(fmt::format("/encounters/{}/9/cmchart", kEarlier));
  EXPECT_EQ(chart.status, 404);
  // The chart address answers an error as plain text, not as a JSON document.
  EXPECT_EQ(chart.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(chart.body, "encounter not found\n");
}

// The last target has a malformed id and would give 400 with the lab on. Here it gets the same
// notice as the others, so the switch is looked at before the reference is parsed.
TEST_F(StatLabTest, OffPagesStillLeaveTheCharts) {
  SaveStats({{1, testing::kFightStart}});
  StartLab(false);
  for (const std::string& target : {std::string("/statlab"), lab(1), lab(0) + "x"}) {
    const Response w = Get(target);
    EXPECT_EQ(w.status, 200) << target;
    EXPECT_THAT(w.body, HasSubstr("The Stat Lab is turned off.")) << target;
    EXPECT_THAT(w.body, HasSubstr(R"(href="/settings#statLabHeading")")) << target;
    EXPECT_THAT(w.body, Not(HasSubstr(R"(<a href="/statlab">)"))) << target;
  }
  // The chart addresses keep working while the lab is off, and cmchart also answers without a
  // character given.
  EXPECT_EQ(Get(fmt::format("/encounters/{}/1/statchart", kEarlier)).status, 200);
  EXPECT_EQ(Get(fmt::format("/encounters/{}/1/cmchart", kEarlier)).status, 200);
  // The tree links no fight to the lab while it is off.
  EXPECT_THAT(Get("/encounters/data?session=" + kEarlier).body, Not(HasSubstr(R"("lab")")));
}

// Fight 2 has no stats, so it must have no "lab" field even with the lab on. The link has to
// appear in both forms of the tree, by session and by zones.
TEST_F(StatLabTest, TreeLinksFightsWithStats) {
  SaveStats({{1, testing::kFightStart}, {2, testing::kFightStart + 600, "plain", false}});
  StartLab(true);
  const std::string want = fmt::format(R"("lab":"/statlab/{}/1")", kEarlier);
  EXPECT_THAT(Get("/encounters/data?session=" + kEarlier).body, HasSubstr(want));
  const std::string zones = Get("/encounters/data?view=zones").body;
  EXPECT_THAT(zones, HasSubstr(want));
  EXPECT_THAT(zones, Not(HasSubstr(fmt::format(R"("lab":"/statlab/{}/2")", kEarlier))));
}

TEST_F(StatLabTest, Notes) {
  SaveStats({{1, testing::kFightStart}});
  StartLab(true);
  const std::pair<std::string, std::string> form = {"Content-Type", "application/x-www-form-urlencoded"};
  // 300 two-byte characters: 600 bytes, cut to 250 whole ones.
  std::string long_note;
  // One é, percent-encoded: six characters in the form, two bytes once decoded.
  for (int i = 0; i < 300; ++i) long_note += "%C3%A9";
  const Response w = Post(lab(1) + "/note", "note=" + long_note, {form});
  EXPECT_EQ(w.status, 204);
  // There is no body to swap in; the header tells htmx to reload the page, which then shows the
  // new note.
  EXPECT_EQ(w.headers.Get("HX-Refresh"), "true");
  EXPECT_EQ(w.body, "");
  const std::string stored = Record(1)->Note;
  EXPECT_TRUE(core::utf8::Valid(stored));
  EXPECT_EQ(stored.size(), 500u);
  // A three-byte character that would straddle the cut is left out whole.
  std::string odd = "a";
  for (int i = 0; i < 200; ++i) odd += "%E2%82%AC";  // 1 + 600 bytes
  Post(lab(1) + "/note", "note=" + odd, {form});
  // The limit is 500 bytes: "a" and 166 signs of three bytes make 499, and a 167th would end at
  // 502.
  EXPECT_EQ(Record(1)->Note.size(), 499u);
  EXPECT_TRUE(core::utf8::Valid(Record(1)->Note));
  // Decodes to blanks and a tab. Trimming leaves nothing, and saving an empty note clears the old
  // one.
  Post(lab(1) + "/note", "note=+++%09+", {form});
  EXPECT_EQ(Record(1)->Note, "");
}

TEST_F(StatLabTest, SettingsSwitch) {
  const std::string cfg = Write("config.json", "{}\n");
  StartLab(false, cfg);
  // Loads the file anew at each call, so it tells what was written to disk and not what the server
  // remembers. A file that doesn't load counts as off and also fails the test.
  auto saved = [&cfg] {
    auto c = config::LoadConfig(cfg);
    EXPECT_TRUE(c) << c.error().message();
    return c && c->StatLab;
  };
  const std::pair<std::string, std::string> form = {"Content-Type", "application/x-www-form-urlencoded"};
  // The settings page carries the switch.
  const Response settings = Get("/settings");
  EXPECT_THAT(settings.body, HasSubstr(R"(id="setLabs")"));
  EXPECT_THAT(settings.body, HasSubstr(R"(id="statLabSettings")"));
  EXPECT_THAT(settings.body, HasSubstr(R"(hx-post="/settings/statlab")"));

  Response w = Post("/settings/statlab", "enabled=true", {form});
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("HX-Refresh"), "true");
  EXPECT_THAT(w.body, HasSubstr(R"(value="true" checked)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<span class="badge badge-ok">Saved</span>)"));
  // A successful post has to agree in three places: the settings file, the running switch and the
  // status view.
  EXPECT_TRUE(saved());
  EXPECT_TRUE(server_->StatLabOn());
  EXPECT_TRUE(server_->GetStatusView().StatLab);
  EXPECT_THAT(Get("/statlab").body, Not(HasSubstr("turned off")));

  // Only the exact text "true" turns the lab on; other case, "on" and a missing field turn it off.
  // It is switched on again before each body, or the later ones would pass without having done
  // anything.
  for (const char* body : {"enabled=TRUE", "", "enabled=on"}) {
    ASSERT_EQ(Post("/settings/statlab", "enabled=true", {form}).status, 200);
    ASSERT_TRUE(server_->StatLabOn());
    w = Post("/settings/statlab", body, {form});
    EXPECT_FALSE(server_->StatLabOn()) << body;
    EXPECT_FALSE(saved()) << body;
    EXPECT_THAT(w.body, Not(HasSubstr("checked"))) << body;
  }

  // A folder in the settings file's place: the write fails, the switch stays.
  std::filesystem::remove(cfg);
  // The last round of the loop left the switch off, so a switch that is still off below shows that
  // the failed save didn't turn it on. The failure comes back with status 200 and an error badge
  // in the fragment.
  std::filesystem::create_directory(cfg);
  w = Post("/settings/statlab", "enabled=true", {form});
  EXPECT_EQ(w.status, 200);
  EXPECT_FALSE(server_->StatLabOn());
  EXPECT_THAT(w.body, HasSubstr(R"(<span class="badge badge-error">error reading configuration file)"));
  EXPECT_THAT(w.body, Not(HasSubstr("Saved")));
}

// A post whose Origin is a different site gets 403, and the switch and the note are read
// afterwards to show that nothing was changed before the refusal.
TEST_F(StatLabTest, OtherSitesCannotPost) {
  SaveStats({{1, testing::kFightStart}});
  StartLab(false, Write("config.json", "{}\n"));
  const std::pair<std::string, std::string> evil = {"Origin", "http://evil.example"};
  EXPECT_EQ(Post("/settings/statlab", "enabled=true", {evil}).status, 403);
  EXPECT_FALSE(server_->StatLabOn());
  EXPECT_EQ(Post(lab(1) + "/note", "note=pwned", {evil}).status, 403);
  EXPECT_EQ(Record(1)->Note, "");
}

class StatLabPartialTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use server_ without
  // checking it.
  void SetUp() override {
    auto s = NewServer({}, {});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  // A rendering error is reported here and gives an empty text, so the caller's searches fail
  // without reading a missing value.
  std::string render(const statlab::Result& r) {
    auto out = server_->Render().renderPartial("statlab", statLabView(r, "/encounters/s/1/statchart", "/encounters/s/1/cmchart?c=Al", "/encounters/s/1"));
    EXPECT_TRUE(out) << out.error().message();
    return out ? *out : std::string();
  }
  std::unique_ptr<Server> server_;
};

TEST_F(StatLabPartialTest, NumbersThatAreNotNumbers) {
  statlab::Result r;
  r.Enough = true;
  r.Snapshots = 1200;
  r.Hits = 340;
  // Three cases side by side: a measured effect below zero, one not measured that carries the
  // note, and one marked as measured whose uncertainty is NaN. The last must read "not measured"
  // in spite of its mark.
  statlab::Effect potency{"potency", "Potency", -0.2, 0.1, true, 180, 0, ""};
  statlab::Effect fervor{"fervor", "Fervor", 1, 0, false, 40, 1.4, std::string(statlab::kAssumedNote)};
  statlab::Effect crit{"crit_bonus", "Crit bonus", 0, std::nan(""), true, 250, 0, ""};
  r.Effects = {potency, fervor, crit};
  const double inf = std::numeric_limits<double>::infinity();
  r.Equal = {{"Fervor", "Potency", 0, 0, 0, true}, {"Crit bonus", "Potency", inf, std::nan(""), inf, false}};
  // Only potency has a value for this spell, so the next column must show a dash. The tag in the
  // name checks that names are escaped.
  r.Abilities = {{"Smite <b>", 120, {{"potency", {0.91, 0.05}}}}};
  // The last value decides the unit: 1000 is written "1,000" for ability mod, and 150 is written
  // "150%" for Potency.
  r.Ranges = {{"ability mod", 1000, 1200, 1100, 1000, 1200, 3, false}, {"Potency", 150, 250, 200, 150, 250, 5, true}};
  const std::string html = render(r);
  EXPECT_THAT(html, HasSubstr("1,200 stat readings · 340 spell hits matched"));
  // The ratio over an effect that was not positive, and its range.
  EXPECT_THAT(html, HasSubstr("1 Crit bonus ≈ n/a Potency"));
  EXPECT_THAT(html, HasSubstr("between n/a and n/a)"));
  EXPECT_THAT(html, HasSubstr("1 Fervor ≈ 0 Potency"));
  EXPECT_THAT(html, HasSubstr("assumes a stat that wasn't measured counts in full"));
  // An effect measured: its text; not measured: assumed, with the note.
  EXPECT_THAT(html, HasSubstr("<td>Potency</td><td class=\"num\">180%</td><td class=\"num\">-0.20 ± 0.10</td><td class=\"num\">n/a</td>"));
  EXPECT_THAT(html, HasSubstr(fmt::format(R"(<span title="{}">1 (assumed)</span>)", "didn&apos;t change enough during the fight to measure; assumed to count in full")));
  EXPECT_THAT(html, HasSubstr("Fervor: didn&apos;t change enough"));
  // A fit that gave no number.
  EXPECT_THAT(html, HasSubstr("<td class=\"num\">not measured</td>"));
  EXPECT_THAT(html, Not(HasSubstr("nan")));
  // Only "inf" right before a tag is looked for, which is how an unformatted infinity would end a
  // cell.
  EXPECT_THAT(html, Not(HasSubstr("inf<")));
  EXPECT_THAT(html, HasSubstr("By spell: how much they agree"));
  EXPECT_THAT(html, HasSubstr("<td>Smite &lt;b&gt;</td><td class=\"num\">120</td><td class=\"num\">0.91 ± 0.05</td><td class=\"num\">–</td>"));
  EXPECT_THAT(html, HasSubstr("<td>ability mod</td><td class=\"num\">1,000</td><td class=\"num\">1,200</td><td class=\"num\">1,100</td><td class=\"num\">3</td>"));
  EXPECT_THAT(html, HasSubstr("<td>Potency</td><td class=\"num\">150%</td>"));

  // Enough keeps its default here, so the reason is shown as a warning in place of the tables,
  // while the chart panels stay. With no hits the counting line ends after the readings.
  statlab::Result few;
  few.Snapshots = 4;
  few.Why = std::string(statlab::kNotEnoughHits);
  const std::string short_html = render(few);
  EXPECT_THAT(short_html, HasSubstr("4 stat readings</p>"));
  // short_html was rendered before this change, so the checks on it further down still see four
  // readings.
  few.Snapshots = 1;
  EXPECT_THAT(render(few), HasSubstr("1 stat reading</p>"));
  EXPECT_THAT(short_html, HasSubstr(R"(<p class="warning">Not enough of your spell hits)"));
  EXPECT_THAT(short_html, Not(HasSubstr("What your stats are worth here")));
  EXPECT_THAT(short_html, HasSubstr(R"(data-chart="cm")"));
}

}  // namespace
}  // namespace vantorel::web
