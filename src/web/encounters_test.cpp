/*
 * Checks the fight length classes and the pane test on plain values, then drives the encounter
 * list through a real server over a scratch store. The fixture writes an import first and opens
 * the running session's store on the same directory, so both sessions are listed. Requests are
 * handed straight to the server's Handle, without a socket, and the tests compare the returned
 * HTML, the remembered view and the tree pane. The last test joins the engine, the store and the
 * server to follow a fight from its log line to its saved address.
 */
#include "web/encounters.h"

#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "testsupport/events.h"
#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"
#include "web/encounters_family.h"
#include "web/server.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Each row sits at or beside a bound: damage at and below zero, then lengths of 500 ms, 29,999 ms
// and 30,000 ms. The last two rows have no end and are classed by the recorded duration.
TEST(FightLengthTest, Classes) {
  struct Case {
    double damage;
    int64_t endMs;       // after the start; -1: no end recorded
    double durationSec;  // used without an end
    std::string cls;
  };
  // Rows with an end keep a duration of 0, so reading the wrong source would show: the 30,000 ms
  // row would come out as "fight-zero".
  const Case cases[] = {
      {0, 600'000, 0, "fight-nodmg"},   {-5, 500, 0, "fight-nodmg"},    {10, 500, 0, "fight-zero"},
      {10, 29'999, 0, "fight-short"},   {10, 30'000, 0, "fight-normal"}, {10, -1, 0.5, "fight-zero"},
      {10, -1, 45, "fight-normal"},
  };
  for (const Case& c : cases) {
    storage::Header h;
    h.Damage = c.damage;
    h.StartTime = testsupport::kNow;
    // Leaving EndTime at its default is what makes fightLength turn to DurationSec.
    if (c.endMs >= 0) h.EndTime = h.StartTime + std::chrono::milliseconds(c.endMs);
    h.DurationSec = c.durationSec;
    EXPECT_EQ(fightLength(h).Class, c.cls) << c.damage << " " << c.endMs;
  }
  storage::Header h;
  h.Damage = 1;
  h.StartTime = testsupport::kNow;
  h.EndTime = h.StartTime + 12s;
  const FightLength l = fightLength(h);
  EXPECT_EQ(l.Note, "Under 30 seconds");
  EXPECT_EQ(l.Seconds, 12);
}

TEST(PaneRequestTest, OnlyThePanesOwnFragments) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    bool pane;
  };
  // One row passes, and the others each break a single condition: another target, no htmx request,
  // a boosted navigation, and a history restore. The last two carry the right target and still
  // want a whole page.
  const Case cases[] = {
      {{{"HX-Request", "true"}, {"HX-Target", "encPane"}}, true},
      {{{"HX-Request", "true"}, {"HX-Target", "page"}}, false},
      {{{"HX-Target", "encPane"}}, false},
      {{{"HX-Request", "true"}, {"HX-Target", "encPane"}, {"HX-Boosted", "true"}}, false},
      {{{"HX-Request", "true"}, {"HX-Target", "encPane"}, {"HX-History-Restore-Request", "true"}}, false},
  };
  for (const Case& c : cases) {
    Request r;
    for (const auto& [k, v] : c.headers) r.headers.Set(k, v);
    EXPECT_EQ(isPaneRequest(r), c.pane) << c.headers.size();
  }
}

// The name holds a tag, double quotes, an ampersand and an apostrophe, so that escaping is tried
// on each. The trailing "[Raid]" is absent from the label the picker test expects.
constexpr const char* kHostileZone = R"(The <img src=x onerror=window.__x=1> "Vault" & Tom's Lair [Raid])";

// A store with the running session (one fight) and an earlier import of
// one fight in a hostile zone.
class EncounterListTest : public testsupport::ScratchDir {
 protected:
  // The order matters: the import is saved and closed before the manager opens the same directory
  // as the running session. The flush comes before any page is built, since the tests expect the
  // running session to count one fight.
  void SetUp() override {
    // The import gets its own clock a day behind, which gives it a different start from the
    // running session and places it second in the list.
    core::ManualClock earlier(testsupport::kNow.Add(-24h));
    storage::SessionInfo info;
    info.Source = "eq2log_Ann.txt";
    info.Server = "Varsoon";
    auto imported = storage::NewImport(Path("data"), info, earlier);
    testsupport::FightSpec spec;
    spec.zone = kHostileZone;
    spec.start = testsupport::kNow.Add(-24h);
    ASSERT_TRUE(imported->Save(testsupport::MakeFight(spec), "Ann", 6s));
    importID_ = imported->SessionID();
    imported->Close();
    store_ = storage::NewManager(Path("data"), clock_);
    ASSERT_TRUE(store_->Save(testsupport::MakeFight(1), "YOU", 6s));
    store_->Flush();
  }

  // The server gets a bare pointer to the store. A test's local server is destroyed before the
  // fixture's members, so the store outlives it. A failed start is recorded as a test failure and
  // gives null.
  std::unique_ptr<Server> NewWebServer(engine::EncounterTracker* tracker = nullptr, ServerOptions o = {}) {
    auto s = NewServer(std::move(o), {.Tracker = tracker, .Store = store_.get()});
    EXPECT_TRUE(s) << s.error().message();
    return s ? std::move(*s) : nullptr;
  }

  // The peer and Host are loopback values, as from a browser on the same machine. With htmx set
  // the request names no target, so it stands for a page navigation and not for a pane request.
  static Response Get(const Server& s, const std::string& target, bool htmx = false) {
    Request r;
    r.method = "GET";
    r.target = target;
    r.peer = "127.0.0.1";
    r.headers.Set("Host", "127.0.0.1:7182");
    if (htmx) r.headers.Set("HX-Request", "true");
    Response w;
    s.Handle(r, w);
    return w;
  }

  core::ManualClock clock_{testsupport::kNow};
  std::unique_ptr<storage::Manager> store_;
  std::string importID_;
};

TEST_F(EncounterListTest, ViewsAreChosenAndRemembered) {
  auto s = NewWebServer();
  struct Step {
    std::string target, view;
  };
  // The steps share one server and build on each other, so their order is part of the test.
  // "view=other" gives "session" only because an earlier step left that view remembered, and
  // "?session=" switches away from zones with an empty id.
  const Step steps[] = {
      {"/encounters?view=nonsense", "zones"},  // a fresh start remembers nothing
      {"/encounters?session=" + importID_, "session"},
      {"/encounters", "session"},
      {"/encounters?view=other", "session"},
      {"/encounters?view=zones", "zones"},
      {"/encounters?session=", "session"},
      {"/encounters", "session"},
  };
  for (const Step& st : steps) {
    const Response w = Get(*s, st.target);
    EXPECT_EQ(w.status, 200) << st.target;
    EXPECT_EQ(s->Encounters().encView(), st.view) << st.target;
    const bool session = st.view == "session";
    // The picker must be present exactly when the session view is, and the zones data address
    // exactly when it is not, so a page mixing the two views fails.
    EXPECT_EQ(w.body.find(R"(<select name="session")") != std::string::npos, session) << st.target;
    EXPECT_EQ(w.body.find(R"(data-src="/encounters/data?view=zones")") != std::string::npos, !session) << st.target;
  }
}

TEST_F(EncounterListTest, SessionPickerAndImportedSource) {
  auto s = NewWebServer();
  // No view is named, so the session parameter alone has to open the session view.
  const Response w = Get(*s, "/encounters?session=" + importID_);
  ASSERT_EQ(w.status, 200);
  const std::string& html = w.body;
  EXPECT_THAT(html, HasSubstr("<title>Encounters · Vantorel</title>"));
  EXPECT_THAT(html, HasSubstr("<h1>Pick a fight</h1>"));
  EXPECT_THAT(html, HasSubstr("Click a fight in the list, or a zone run's <strong>All</strong>"));
  EXPECT_THAT(html, HasSubstr(R"(<div id="encSplit" class="enc-split" hx-sync="#encPane:replace">)"));
  EXPECT_THAT(html, HasSubstr(R"(<section id="encPane" class="enc-pane">)"));
  EXPECT_THAT(html, HasSubstr(R"(<option value=")" + store_->SessionID() + R"(">This session · Hall (1)</option>)"));
  // The import started a day before, its zone line escaped.
  EXPECT_THAT(html, HasSubstr(R"(<option value=")" + importID_ +
                              R"(" selected>Thu Mar 14 20:00 · imported · The &lt;img src=x onerror=window.__x=1&gt; )"
                              R"(&quot;Vault&quot; &amp; Tom&apos;s Lair (1)</option>)"));
  // The source and server come from the SessionInfo given in SetUp, and the brackets around the
  // server depend on its being set.
  EXPECT_THAT(html, HasSubstr(R"(title="Imported from eq2log_Ann.txt (Varsoon); kept until you delete it")"));
  // The count in the question is the import's number of fights, here 1, put into fixed wording.
  EXPECT_THAT(html, HasSubstr(R"(hx-post="/encounters/session/delete?session=)" + importID_ + R"(" )"
                              R"(hx-confirm="Delete the 1 fights imported from eq2log_Ann.txt? Fights marked to )"
                              R"(keep go too.">Delete</button>)"));
  EXPECT_THAT(html, HasSubstr(R"(data-src="/encounters/data?session=)" + importID_ + "\""));
  EXPECT_THAT(html, HasSubstr(R"(<a href="/encounters?view=zones" title="Every run of every zone, from every )"
                              R"(session and import" hx-get="/encounters?view=zones" hx-target="#page" )"
                              R"(hx-push-url="true">Zones</a>)"));
  // The active link repeats the session on show, and its ampersand is written as an entity because
  // the address stands inside an attribute.
  EXPECT_THAT(html, HasSubstr(R"(<a href="/encounters?view=session&amp;session=)" + importID_ +
                              R"(" title="One session&apos;s fights as they happened" class="active")"));
  EXPECT_THAT(html, HasSubstr(">Import log</button>"));
  // The zone name's tag may appear only in its escaped form, so a raw one anywhere in the page
  // fails the test, wherever it was written.
  EXPECT_THAT(html, Not(HasSubstr("<img")));

  // The running session has no source row.
  const Response own = Get(*s, "/encounters?view=session");
  // No session was asked for, so the pane falls back to the running one and marks it as selected.
  EXPECT_THAT(own.body, HasSubstr(R"(" selected>This session · Hall (1)</option>)"));
  EXPECT_THAT(own.body, Not(HasSubstr("Imported from")));
  // An htmx navigation gets the content and the tools out of band.
  const Response frag = Get(*s, "/encounters?view=zones", true);
  EXPECT_THAT(frag.body, Not(HasSubstr("<html")));
  EXPECT_THAT(frag.body, HasSubstr("Open a zone, then one of its runs."));
  EXPECT_THAT(frag.body, HasSubstr(R"(<div id="navTools" class="nav-tools" hx-swap-oob="true"><button )"));
}

TEST_F(EncounterListTest, BadSessionsAreRefusedBeforeTheStore) {
  auto s = NewWebServer();
  // The ids try an encoded slash, a plus sign, a dot and a length of 65 characters.
  for (const std::string& q : std::vector<std::string>{"..%2Fx", "a+b", "a.b", std::string(65, 'a')}) {
    const Response w = Get(*s, "/encounters?session=" + q);
    EXPECT_EQ(w.status, 400) << q;
    EXPECT_EQ(w.body, "invalid session\n") << q;
  }
  // The view is still the starting one: these requests would have chosen the session view had they
  // got as far as remembering it.
  EXPECT_EQ(s->Encounters().encView(), "zones");
}

TEST_F(EncounterListTest, TreePaneSessions) {
  auto s = NewWebServer();
  // No default session is set on this server, so "live" goes on to the store's running session.
  TreePane p = s->Encounters().treePane("live", "session");
  EXPECT_EQ(p.Session, store_->SessionID());
  EXPECT_EQ(p.CurrentSession, store_->SessionID());
  ASSERT_EQ(p.Sessions.size(), 2u);
  EXPECT_EQ(p.Sessions[0].ID, store_->SessionID());
  ASSERT_TRUE(p.Selected);
  EXPECT_EQ(p.Selected->ID, store_->SessionID());
  EXPECT_FALSE(p.Importing);
  // With a default session, both the empty id and "live" give the import, although the store still
  // has a running session of its own.
  s = NewWebServer(nullptr, {.Mode = ServerMode::kReview, .DefaultSession = importID_});
  EXPECT_EQ(s->Encounters().treePane("", "zones").Session, importID_);
  EXPECT_EQ(s->Encounters().treePane("live", "zones").Selected->ID, importID_);
  // An id that is not listed selects nothing and does not fall back to another session.
  EXPECT_FALSE(s->Encounters().treePane("nope", "zones").Selected);

  // A server without a store still answers: the session stays empty because neither a default nor
  // a running one exists.
  auto bare = NewServer({}, {});
  ASSERT_TRUE(bare);
  p = (*bare)->Encounters().treePane("", "zones");
  EXPECT_EQ(p.Session, "");
  EXPECT_TRUE(p.Sessions.empty());
  EXPECT_FALSE(p.Selected);
  // Without a session the menu-bar tools stay empty.
  const Response w = Get(**bare, "/encounters", true);
  EXPECT_THAT(w.body, HasSubstr(R"(hx-swap-oob="true"></div>)"));
}

TEST_F(EncounterListTest, EndedFightLinksToItsSavedAddress) {
  // The engine is declared before the server, so the tracker outlives the server that points to
  // it.
  auto p = engine::New();
  auto s = NewWebServer(&p->Tracker());
  // The fight-end pipeline's save and dashboard steps.
  p->Tracker().OnFightEnd([&](const engine::FightPtr& f) {
    store_->Save(f, "", p->Tracker().GetCombatTimeout());
    s->FightEnded(f, encounterURL(store_->SessionID(), f->ID));
  });
  EXPECT_EQ(s->EndURL(), "");
  // One damage line opens the fight, and EndEncounter then ends it without waiting for the combat
  // timeout. The 100 points are what the loaded fight must show.
  p->ProcessLine(testsupport::L(0, "YOU hit a gnoll for 100 crushing damage."));
  p->Tracker().EndEncounter();
  const int64_t id = p->Tracker().GetEncounters().back()->ID;
  EXPECT_EQ(s->EndURL(), encounterURL(store_->SessionID(), id));
  // The fight is there before and after its record is written.
  auto held = s->Fights().loadEncounter(store_->SessionID(), id);
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(held->Fight->TotalDamage, 100);
}

}  // namespace
}  // namespace vantorel::web
