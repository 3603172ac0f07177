/*
 * Drives the inbox and sharing tabs through real HTTP calls against a server that runs over a real
 * trigger engine. The fixture copies the guides and a settings file into a scratch directory, so
 * tests can check three places after a click: the answer's HTML, the engine's inbox and settings,
 * and the files on disk. Offers enter either as a chat line or as a whole guide, get their ids
 * from the engine, and are then acted on by POST. Only the name splitting is tested as a plain
 * function.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "regex/header.h"
#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "triggers/engine.h"
#include "web/server.h"
#include "web/testing/client.h"
#include "web/triggers_inbox.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ReadAll;

// The engine's wall clock stands still during a test; the shares carry their own times from at_.
const core::ManualClock kWall(core::Time::FromUnix(1800000000));

// kRun and kRunNow differ in SD alone, which becomes the trigger's name. That likeness lets the
// second be taken as Bob's new version of the first.
constexpr std::string_view kRun = R"(<Trigger R="boom" SD="Run" ST="3" C="Vault of Tides" />)";
constexpr std::string_view kRunNow = R"(<Trigger R="boom" SD="Run now" ST="3" C="Vault of Tides" />)";
constexpr std::string_view kDuck = R"(<Trigger R="duck now" SD="Duck" ST="3" />)";

// A guide of a zone the player has no guide for, and one of the zone of
// the fixture's vault guide, which accepting would turn off.
constexpr std::string_view kKeep =
    "---\nzone: Nowhere Keep\n---\n\n# Nowhere Keep\n\n## Gatekeeper\n\n```timeline\nstart engage \"Gatekeeper\"\n"
    "trigger line /opens the gate/ tts \"Gate\"\n```\n";
// Its zone decides which guide it would turn off, while its heading "Their Vault" is the name the
// offer goes by in the tests.
constexpr std::string_view kVault =
    "---\nzone: Vault of Tides\n---\n\n# Their Vault\n\n## Grimgut\n\n```timeline\nstart engage \"Grimgut\"\n"
    "trigger line /belches/ tts \"Belch\"\n```\n";

// Inbox is a real engine over a copy of the guide fixture and the
// dashboard over it, with a settings file.
class Inbox : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    // A copy, because accepting writes to the guides: it adds files and marks a replaced guide
    // off.
    fs::copy(testsupport::TestData("web/guides"), Path("timelines"), fs::copy_options::recursive);
    // Shares read from the log are decided at once, as the engine's share
    // worker would decide them.
    engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, kWall, core::BootClock::Get(),
                                  [](const triggers::ShareDesk::Task& task) { task(); });
    // The directory is set before the reload, which reads the guides the plans are compared with.
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
    Write("config.json", "{}\n");
    ServerPorts ports;
    ports.Triggers = engine_.get();
    auto s = NewServer({.ConfigPath = Path("config.json")}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  // share feeds a raid line of the sender carrying the XML.
  void share(std::string_view from, std::string_view xml) {
    // Each share is stamped ten seconds after the one before, so no two carry the same time; the
    // first gets 1741205010.
    at_ += 10;
    // The XML travels inside an ordinary raid line, so the engine's own log reading finds the
    // share.
    engine_->ProcessLine(regex::ParseHeader(fmt::format(R"(({})[Wed Mar 05 20:03:20 2025] \aPC -1 {}:{}\/a says to the raid party, "{}")",
                                                        at_, from, from, xml)),
                         "");
  }
  // guide hands the engine a guide the sender shared whole, or damaged.
  void guide(std::string_view from, std::string_view id, std::string_view text, std::string_view damaged = "") {
    at_ += 10;
    // Goes straight to the sharing face and skips the chat transfer, which lets a test state the
    // damage as it likes.
    engine_->Shares().HandleGuideShare(triggers::GuideShare{.From = std::string(from),
                                                            .Channel = "raid",
                                                            .At = core::Time::FromUnix(at_),
                                                            .ID = std::string(id),
                                                            .Text = std::string(text),
                                                            .Damaged = std::string(damaged)});
  }
  // offer is the id of the sender's offer named name.
  std::string offer(std::string_view from, std::string_view name) {
    for (const triggers::Offer& o : engine_->Shares().Inbox()) {
      if (o.From == from && o.Name() == name) return o.ID;
    }
    // A failure that doesn't stop the test: the empty id that follows then leads to the "no longer
    // in the inbox" message.
    ADD_FAILURE() << "no offer " << name << " from " << from;
    return "";
  }
  // Gives sender and name, such as "Bob: Run", in the inbox's own order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const triggers::Offer& o : engine_->Shares().Inbox()) out.push_back(o.From + ": " + o.Name());
    return out;
  }

  // The default origin is one the server accepts; ForeignPagesCantPost passes another to be
  // refused.
  Response post(std::string target, std::string body = {}, std::string origin = "http://127.0.0.1:7182") {
    return testing::Call(*server_, "POST", std::move(target),
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}},
                         std::move(body));
  }
  Response act(std::string_view action, std::string_view id) {
    return post(fmt::format("/triggers/inbox/{}?id={}", action, id));
  }
  // message is the status line of an inbox answer.
  static std::string message(const Response& w) {
    // Cuts the text between the status mark and the end of its paragraph, or gives "" if there is
    // no message. It is still HTML, so an apostrophe comes back escaped.
    const size_t at = w.body.find("role=\"status\">");
    if (at == std::string::npos) return "";
    const size_t from = at + std::string_view("role=\"status\">").size();
    return w.body.substr(from, w.body.find("</p>", from) - from);
  }
  // Loads the file afresh, so a match shows the settings reached the disk and not only the engine.
  config::ShareSettings saved() {
    auto c = config::LoadConfig(Path("config.json"));
    EXPECT_TRUE(c) << c.error().message();
    return c ? c->TriggerSharing : config::ShareSettings{};
  }

  int64_t at_ = 1741205000;
  // Declared before server_, which holds a plain pointer to the engine: members are destroyed in
  // reverse order, so the server goes first.
  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
};

TEST_F(Inbox, ActionsOnOffersThatArentThere) {
  // Clearing needs neither an id nor an offer, as it is handled before the lookup.
  auto w = act("reject-all", "");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(message(w), "Inbox cleared.");
  EXPECT_THAT(w.body, HasSubstr("No shared triggers waiting"));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");

  // Any action on a gone offer, an unknown one too, says so.
  EXPECT_EQ(message(act("accept", "offer_1")), "That offer is no longer in the inbox.");
  // The lookup comes before the check of the action's name, so a stale id gives this message and
  // not a 400.
  EXPECT_EQ(message(act("nonsense", "offer_1")), "That offer is no longer in the inbox.");

  share("Bob", kRun);
  const std::string id = offer("Bob", "Run");
  // With a live offer the unknown name does reach the 400, and the offer must still be there
  // afterwards.
  w = act("nonsense", id);
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "unknown action\n");
  EXPECT_EQ(engine_->Shares().InboxCount(), 1);

  // Without the engine: 503, and the tabs show nothing to act on.
  auto bare = NewServer({}, {});
  ASSERT_TRUE(bare);
  // Sends the same headers as post, so the answer is the handler's 503 and not a refusal for the
  // origin.
  w = testing::Call(**bare, "POST", "/triggers/inbox/reject-all",
                    {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://127.0.0.1:7182"}});
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, "trigger engine not ready\n");
  EXPECT_THAT(testing::Call(**bare, "GET", "/triggers/inbox").body, HasSubstr("No shared triggers waiting"));
  EXPECT_THAT(testing::Call(**bare, "GET", "/triggers/sharing").body,
              AllOf(HasSubstr(R"(value="raid" checked)"), HasSubstr(R"(name="trusted" rows="5" placeholder="One name per line"></textarea>)")));
}

TEST_F(Inbox, AcceptingAndRejectingSayWhereTheTriggerWent) {
  share("Bob", kRun);
  share("Carol", kRun);
  share("Bob", kDuck);
  auto w = testing::Call(*server_, "GET", "/triggers/inbox");
  // Bob and Carol sent the same trigger, yet each sender has an offer of their own: two for Run
  // and one for Duck.
  EXPECT_THAT(w.body, HasSubstr("3 offers waiting"));
  EXPECT_THAT(w.body, HasSubstr(">Accept</button>"));
  EXPECT_THAT(w.body, HasSubstr(">Always accept from Carol</button>"));
  EXPECT_THAT(w.body, HasSubstr(R"(hx-confirm="Ignore everything shared by Bob?">Block Bob</button>)"));

  EXPECT_EQ(message(act("accept", offer("Bob", "Run"))), "Added Run to shared.md.");
  EXPECT_THAT(ReadAll(Path("timelines/shared.md")), HasSubstr("### Run"));
  // Carol's copy is in the guides now.
  EXPECT_EQ(message(act("accept", offer("Carol", "Run"))), "You already have Run.");
  // A reject gives the plain message without a file name, and the inbox is then empty.
  EXPECT_EQ(message(act("reject", offer("Bob", "Duck"))), "Rejected Duck.");
  EXPECT_THAT(names(), IsEmpty());

  // Bob's new version replaces his earlier one.
  share("Bob", kRunNow);
  w = testing::Call(*server_, "GET", "/triggers/inbox");
  // The card must show the replacement before the click, so the page is read while the offer still
  // waits.
  EXPECT_THAT(w.body, HasSubstr("Replaces their earlier version:"));
  EXPECT_THAT(w.body, HasSubstr(">Update</button>"));
  EXPECT_EQ(message(act("accept", offer("Bob", "Run now"))), "Updated Run now in shared.md.");
}

TEST_F(Inbox, GuideCardsOfferWhatTheirPlanDoes) {
  guide("Bob", "k1", kKeep);
  guide("Bob", "v1", kVault);
  // No text and a reason: inboxView asks no plan for it, so the card gets no accept button.
  guide("Bob", "d1", "", "Part 2 of 2 never came.");
  auto w = testing::Call(*server_, "GET", "/triggers/inbox");
  EXPECT_THAT(w.body, HasSubstr(">Install</button>"));
  EXPECT_THAT(w.body, HasSubstr(">Install, turn off yours</button>"));
  EXPECT_THAT(w.body, HasSubstr("It arrived damaged, so there's nothing to add: Part 2 of 2 never came."));
  // The damaged guide has Reject and Block only.
  const std::string damaged = w.body.substr(w.body.find("It arrived damaged"));
  // Looks only up to the end of that list item, since cards after it may well have the buttons
  // this one must lack.
  EXPECT_THAT(damaged.substr(0, damaged.find("</li>")), AllOf(Not(HasSubstr("Always accept")), HasSubstr(">Reject<")));
  EXPECT_EQ(message(act("accept", offer("Bob", "Nowhere Keep"))), "Installed Nowhere Keep.");
  EXPECT_TRUE(fs::exists(Path("timelines/zones/Nowhere Keep.md")));
}

TEST_F(Inbox, TrustingASenderAcceptsWhatTurnsNothingOff) {
  share("Bob", kRun);
  guide("Bob", "k1", kKeep);
  guide("Bob", "v1", kVault);
  share("Carol", kDuck);
  guide("Carol", "v2", kVault);
  config::ShareSettings s;
  // Blanks and lower case are deliberate: trusting Bob has to find and drop this entry, and leave
  // Mallory alone.
  s.Blocked = {" bob ", "Mallory"};
  engine_->Shares().SetShareSettings(s);

  // A settings file that can't be written leaves the offers alone.
  fs::remove(Path("config.json"));
  // With the file gone the save fails. All five offers must remain, because the rule is saved
  // before the sweep.
  EXPECT_THAT(message(act("trust", offer("Bob", "Run"))), HasSubstr("Couldn&apos;t save the sharing settings: "));
  EXPECT_EQ(names().size(), 5u);
  Write("config.json", "{}\n");

  // Two of Bob's three: Run, which was clicked, and Nowhere Keep, which turns nothing off. Their
  // Vault would turn off the player's vault guide and waits.
  EXPECT_EQ(message(act("trust", offer("Bob", "Run"))), "Now trusting Bob; accepted 2 shares.");
  // The newest offer comes first. Carol's are untouched, as only the sender's own are swept.
  EXPECT_THAT(names(), ElementsAre("Carol: Their Vault", "Carol: Duck", "Bob: Their Vault"));
  // The name is stored as the offer spells it, not as the other list had it.
  EXPECT_THAT(engine_->Shares().GetShareSettings().Trusted, ElementsAre("Bob"));
  EXPECT_THAT(engine_->Shares().GetShareSettings().Blocked, ElementsAre("Mallory"));
  EXPECT_EQ(saved(), engine_->Shares().GetShareSettings());

  // The offer clicked is accepted even when it turns a guide off.
  EXPECT_EQ(message(act("trust", offer("Carol", "Their Vault"))), "Now trusting Carol; accepted 2 shares.");
  // Carol's guide was the one clicked, so the wait doesn't apply to it, and her Duck was taken
  // along. Bob's guide of the same zone still waits.
  EXPECT_THAT(names(), ElementsAre("Bob: Their Vault"));
  // The player's own guide stays on disk and is only marked off.
  EXPECT_THAT(ReadAll(Path("timelines/zones/vault.md")), HasSubstr("#off"));
}

TEST_F(Inbox, BlockingATrustedSenderRejectsTheirOffers) {
  share("Bob", kRun);
  guide("Bob", "k1", kKeep);
  share("Carol", kDuck);
  config::ShareSettings s;
  // Set after the shares arrived, so Bob's offers already wait in the inbox when he is blocked.
  // "BOB" must be dropped from the trusted names although the offer says Bob.
  s.Trusted = {"BOB", "Carol"};
  engine_->Shares().SetShareSettings(s);

  auto w = act("block", offer("Bob", "Run"));
  // Run and the guide, though only Run was clicked.
  EXPECT_EQ(message(w), "Blocked Bob; rejected 2 shares.");
  EXPECT_THAT(names(), ElementsAre("Carol: Duck"));
  EXPECT_THAT(engine_->Shares().GetShareSettings().Trusted, ElementsAre("Carol"));
  EXPECT_THAT(engine_->Shares().GetShareSettings().Blocked, ElementsAre("Bob"));
  EXPECT_EQ(saved(), engine_->Shares().GetShareSettings());
  // Rejecting must not write a trigger anywhere; shared.md appears only on accepting one.
  EXPECT_FALSE(fs::exists(Path("timelines/shared.md")));
}

TEST(SplitNames, KeepsTheFirstSpellingOfEachName) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  // The cases cover each separator with a repeat in another case, runs of separators that give no
  // empty names, empty text, and a blank inside a name, which doesn't split it.
  const Case cases[] = {
      {"Alice, bob;ALICE\nBob", {"Alice", "bob"}},
      {" Alice \r\n\r\n;,  ", {"Alice"}},
      {"", {}},
      {"Ann Lee;ann lee", {"Ann Lee"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitNames(c.text), c.want) << c.text;
}

TEST_F(Inbox, TheSharingTabSavesTheSettings) {
  // Decoded, the trusted field is "Alice, bob;ALICE\nBob" and the channel has a blank on both
  // sides, so splitting, dropping repeats and trimming all show in the result.
  auto w = post("/triggers/sharing",
                "trusted=Alice%2C+bob%3BALICE%0ABob&blocked=Troll&private_only=true&custom_channels=MyChan%3B+raidchat"
                "&to=channel&channel=+MyChan+");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("badge-ok\">Saved</span>"));
  // The values stand in the struct's field order: trusted, blocked, private only, custom channels,
  // destination.
  const config::ShareSettings want{{"Alice", "bob"}, {"Troll"}, true, {"MyChan", "raidchat"}, "MyChan"};
  EXPECT_EQ(engine_->Shares().GetShareSettings(), want);
  EXPECT_EQ(saved(), want);
  // The form shows them back: the channel chosen.
  w = testing::Call(*server_, "GET", "/triggers/sharing");
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(value="channel" checked)"), HasSubstr(R"(name="channel" value="MyChan")"),
                            HasSubstr(">Alice\nbob</textarea>"), HasSubstr(R"(value="MyChan, raidchat")"),
                            HasSubstr(R"(value="true" checked)")));

  // A destination the share command refuses is shown and nothing saved.
  w = post("/triggers/sharing", "trusted=Zed&to=channel&channel=Guild");
  // The destination is checked before saving, so Zed reaches neither engine nor file, and the form
  // shows the old names again.
  EXPECT_THAT(w.body, HasSubstr("badge-error\">guides can&apos;t be shared to Guild yet: raid, group or a chat channel<"));
  EXPECT_EQ(engine_->Shares().GetShareSettings(), want);
  EXPECT_EQ(saved(), want);
  EXPECT_THAT(w.body, HasSubstr(">Alice\nbob</textarea>"));

  // "%zz" is no valid percent escape, so the form can't be parsed.
  EXPECT_EQ(post("/triggers/sharing", "trusted=%zz").status, 400);

  // "group" in any case shows as the group choice.
  post("/triggers/sharing", "to=Group");
  EXPECT_THAT(testing::Call(*server_, "GET", "/triggers/sharing").body, HasSubstr(R"(value="group" checked)"));
}

TEST_F(Inbox, ForeignPagesCantPost) {
  share("Bob", kRun);
  const std::string id = offer("Bob", "Run");
  // Each of these would change something if let through: accept the offer, empty the inbox or
  // replace the settings. The checks after the loop look at all three.
  for (const std::string& target :
       {"/triggers/inbox/accept?id=" + id, std::string("/triggers/inbox/reject-all?id="), std::string("/triggers/sharing")}) {
    EXPECT_EQ(post(target, "trusted=Evil&to=group", "http://evil.example").status, 403) << target;
  }
  EXPECT_THAT(names(), ElementsAre("Bob: Run"));
  EXPECT_EQ(engine_->Shares().GetShareSettings(), config::ShareSettings{});
  EXPECT_EQ(ReadAll(Path("config.json")), "{}\n");
}

TEST_F(Inbox, OtherPlayersTextStaysText) {
  // Angle and double quotes are written as entities because the raw signs would end the XML
  // attribute or the chat line's quoted part.
  const std::string hostile = R"(&lt;img src=x onerror=window.__x=1&gt; 'Q' &quot;R&quot; &amp; Co)";
  share("Mal<b>ory", fmt::format(R"(<Trigger R="boom" SD="{}" ST="3" />)", hostile));
  const std::string body = testing::Call(*server_, "GET", "/triggers/inbox").body;
  EXPECT_THAT(body, Not(HasSubstr("<img")));
  EXPECT_THAT(body, Not(HasSubstr("<b>")));
  // The single quotes went in raw and must come out escaped, which shows that the page escapes the
  // decoded name itself and doesn't pass the share's XML through.
  EXPECT_THAT(body, HasSubstr("&lt;img src=x onerror=window.__x=1&gt; &apos;Q&apos; &quot;R&quot; &amp; Co"));
  // The sender's name is other players' text too, and it appears inside a button's label.
  EXPECT_THAT(body, HasSubstr("Block Mal&lt;b&gt;ory"));
}

}  // namespace
}  // namespace vantorel::web
