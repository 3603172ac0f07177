/*
 * Tests the guide editor from two sides: editorCheck and editorTree are called directly, and the
 * routes are called through a server with an engine on a scratch folder. Route tests look at the
 * answer's body, at its HX- headers and at the files left on disk, since a right answer with a
 * wrong file would still be a failure. Some change files behind the engine's back and reload it
 * only when they want it to notice, because the editor treats a listed file and a forgotten one
 * differently.
 */
#include "web/editor.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "triggers/engine.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ReadAll;

// The engine gets this clock in place of the real one, so a run doesn't depend on the day or hour.
const core::ManualClock kWall(core::Time::FromUnix(1800000000));
constexpr std::string_view kDusk = "zones/dusk.md";

// html is a text as the templates write it.
std::string html(std::string_view s) {
  // "&" goes first; done last, it would turn the "&quot;" just written into "&amp;quot;". "<" and
  // ">" pass unchanged.
  std::string out = core::ReplaceAll(s, "&", "&amp;");
  out = core::ReplaceAll(out, "'", "&apos;");
  return core::ReplaceAll(out, "\"", "&quot;");
}

// form writes a URL-encoded body.
std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    // Keys and values are both escaped, so a text with "&", "=" or line breaks stays one field:
    // path and "zones/dusk.md" give "path=zones%2Fdusk.md".
    out += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return out;
}

TEST(EditorCheck, SaysWhatAGuideHoldsAndWhereItRuns) {
  // "## A" and "## B" are the two sections counted; "### T" is not one, and its trigger counts
  // towards A. Each case puts its own front matter before this body.
  const std::string body =
      "# G\n\n## A\n\n### T\n```timeline\ntrigger line /boom/ tts \"Boom\"\n```\n\n## B\n";
  const struct {
    std::string path;
    std::string front;
    std::string want;
  } cases[] = {
      {"g.md", "---\nclass: Templar\nzone: Zone\n---\n", "Reads fine: 2 sections · 1 trigger · Templar in Zone."},
      {"g.md", "---\nzone: Zone\n---\n", "Reads fine: 2 sections · 1 trigger · in Zone."},
      {"g.MD", "---\nclass: Templar\n---\n", "Reads fine: 2 sections · 1 trigger · Templar only."},
      {"g.md", "", "Reads fine: 2 sections · 1 trigger · runs everywhere."},
  };
  for (const auto& c : cases) {
    // The default GuideSource has no engine and no CardLint, which shows that the check needs
    // neither.
    const GuideCheckView v = editorCheck(GuideSource{}, c.path, c.front + body);
    EXPECT_TRUE(v.OK) << c.want;
    EXPECT_EQ(v.Msg, c.want);
  }
  // With no trigger that part is left out instead of reading "0 triggers", and a single section
  // loses its "s".
  EXPECT_EQ(editorCheck(GuideSource{}, "g.md", "# G\n\n## Only\n- a note\n").Msg,
            "Reads fine: 1 section · runs everywhere.");
}

TEST(EditorCheck, AFirstErrorAnswersAloneWithItsLine) {
  // The unclosed "(" stands on the fifth line, counting the blank one and the fence. The heading
  // with extra blanks after it must add nothing to the answer.
  const std::string text = "# G\n\n## A\n```timeline\ntrigger line /(/ tts \"x\"\n```\n\n### Untidy   name\n";
  const GuideCheckView v = editorCheck(GuideSource{}, "g.md", text);
  EXPECT_FALSE(v.OK);
  EXPECT_THAT(v.Msg, Not(IsEmpty()));
  EXPECT_EQ(v.Line, 5);
  EXPECT_THAT(v.Lint, IsEmpty());
}

TEST(EditorCheck, KeepsTheOtherFindingsAndTheCardWarnings) {
  GuideSource src;
  // Stands in for the card check and ignores the text, so its one warning can be recognised at the
  // end of the list.
  src.CardLint = [](std::string_view) { return std::vector<LintView>{{.Line = 3, .Level = "warning", .Msg = "card"}}; };
  // A zone guide outside the zones folder: the checker suggests moving it.
  const GuideCheckView v = editorCheck(src, "general/vault.md", "---\nzone: Vault of Tides\n---\n# Vault\n\n## A\n");
  ASSERT_TRUE(v.OK) << v.Msg;
  // Only a lower bound: the checker may have more to say about this text. What counts is the
  // order, its own findings first and the card's last.
  ASSERT_GE(v.Lint.size(), 2u);
  const LintView& move = v.Lint.front();
  EXPECT_THAT(move.Move, Not(IsEmpty()));
  // The path is filled in because this finding has a Move; it is the file's present place, not the
  // suggested one.
  EXPECT_EQ(move.Path, "general/vault.md");
  EXPECT_EQ(v.Lint.back().Msg, "card");
}

class EditorTree : public testsupport::ScratchDir {};

TEST_F(EditorTree, HidesWorkFilesAndPutsFoldersFirst) {
  // The names cover each hiding rule (".", "#", "~" and ".saving"), a plain file, both guide
  // endings and upper case.
  Write("g/notes.txt", "x");
  Write("g/.obsidian/app.json", "{}");
  Write("g/boss.md.saving", "x");
  Write("g/#draft.md", "x");
  Write("g/~old.md", "x");
  Write("g/Alpha.md", "# A\n");
  Write("g/beta.TIMELINE", "x");
  Write("g/zones/a.md", "# Z\n");
  fs::create_directories(Path("g/zones/empty"));
  const std::map<std::string, std::string, std::less<>> errors = {{"zones/a.md", "line 1: broken"}};
  const std::vector<EditorNode> tree = editorTree(Path("g"), "", errors);
  std::vector<std::string> names;
  // The mark after the name shows the kind, "/" for a folder and " (other)" for a file that isn't
  // a guide, so one comparison covers names, kinds and order.
  for (const EditorNode& n : tree) names.push_back(n.Name + (n.Dir ? "/" : n.Guide ? "" : " (other)"));
  // "zones/" is last by name but comes first as a folder; "Alpha.md" and "beta.TIMELINE" follow in
  // lower-case order.
  EXPECT_EQ(names, (std::vector<std::string>{"zones/", "Alpha.md", "beta.TIMELINE", "notes.txt (other)"}));
  const EditorNode& zones = tree.front();
  ASSERT_EQ(zones.Children.size(), 2u);
  // Folders come first below the top too: "empty" stands before "a.md". It has no entries but is
  // still listed.
  EXPECT_EQ(zones.Children[0].Path, "zones/empty");
  EXPECT_TRUE(zones.Children[0].Children.empty());
  EXPECT_EQ(zones.Children[1].Path, "zones/a.md");
  EXPECT_EQ(zones.Children[1].Err, "line 1: broken");
  // A folder that doesn't exist gives an empty list, not an exception.
  EXPECT_TRUE(editorTree(Path("nowhere"), "", errors).empty());
}

// Editor is a real engine over a copy of the guide fixture, and the
// dashboard over it.
class Editor : public testsupport::ScratchDir {
 protected:
  // The order matters: the folder is copied and set before ReloadTimelines reads it, and the
  // server comes last, over an engine that already lists the fixture's files.
  void SetUp() override {
    fs::copy(testsupport::TestData("web/guides"), Path("timelines"), fs::copy_options::recursive);
    engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, kWall);
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
    ServerPorts ports;
    ports.Triggers = engine_.get();
    auto s = NewServer({}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  // By default the request looks like one from the editor page itself. Tests change origin to come
  // from another site and current to come from another page of the app.
  Response post(std::string target, std::string body, std::string origin = "http://127.0.0.1:7182",
                std::string current = "http://127.0.0.1:7182/editor") {
    return testing::Call(*server_, "POST", std::move(target),
                         {{"Content-Type", "application/x-www-form-urlencoded"},
                          {"Origin", origin},
                          {"HX-Request", "true"},
                          {"HX-Current-URL", current}},
                         std::move(body));
  }
  Response get(std::string target) { return testing::Call(*server_, "GET", std::move(target), {}); }

  std::string file(std::string_view name) const { return ReadAll(Path("timelines/" + std::string(name))); }
  bool exists(std::string_view name) const { return fs::exists(Path("timelines/" + std::string(name))); }
  // Counts files at any depth, not folders. The missing folder is handled first because the
  // iterator would throw on it; it simply means no copy was made yet.
  size_t history() const {
    const fs::path h = Path("timelines-history");
    if (!fs::exists(h)) return 0;
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(h)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  Response save(std::string_view path, std::string_view text, std::string_view hash) {
    return post("/editor/save", form({{"path", path}, {"text", text}, {"hash", hash}}));
  }

  // Members are destroyed in reverse order, so the server, which was given a plain pointer to the
  // engine, goes first. Keep engine_ above server_.
  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
};

TEST_F(Editor, ThePageShowsTheTreeAndOpensAFile) {
  const Response page = get("/editor?file=zones%2Fdusk.md");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("<title>Guide editor · Vantorel</title>"));
  EXPECT_THAT(page.body, HasSubstr("data-path=\"zones/dusk.md\""));
  EXPECT_THAT(page.body, HasSubstr("class=\"editor-node is-broken\""));  // general/broken.md
  EXPECT_THAT(page.body, HasSubstr(html(file(kDusk))));
  // The page must carry the hash of the file as it is on disk, since a save sends this value back.
  EXPECT_THAT(page.body, HasSubstr("value=\"" + textHash(file(kDusk)) + "\""));

  const Response open = get("/editor/file?path=zones%2Fdusk.md");
  EXPECT_EQ(open.headers.Get("HX-Push-Url"), "/editor?file=zones%2Fdusk.md");
  EXPECT_THAT(open.body, HasSubstr("id=\"editorForm\""));
  const Response missing = get("/editor/file?path=zones%2Fnone.md");
  EXPECT_THAT(missing.body, HasSubstr("no timelines file &quot;zones/none.md&quot;"));
  // A failed open must not put the missing file into the browser's address.
  EXPECT_EQ(missing.headers.Get("HX-Push-Url"), "");
}

TEST_F(Editor, WithoutTheEngineOrTheFolderNothingOpens) {
  // A server without an engine still answers the editor's routes, with the reason in the page or
  // in the save's answer.
  auto s = NewServer({}, ServerPorts{});
  ASSERT_TRUE(s);
  EXPECT_THAT(testing::Call(**s, "GET", "/editor?file=zones%2Fdusk.md", {}).body,
              HasSubstr(html("Triggers aren't running.")));
  EXPECT_THAT(testing::Call(**s, "POST", "/editor/save",
                            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://127.0.0.1:7182"}},
                            "path=zones%2Fdusk.md&text=x&hash=y")
                  .body,
              HasSubstr(html("Triggers aren't running.")));
  // The engine runs here but has no folder, which must give its own reason and not the one above.
  engine_->Guides().SetTimelinesDir("");
  EXPECT_THAT(get("/editor").body, HasSubstr(html("There's no timelines folder.")));
}

TEST_F(Editor, SavingNeedsTheHashOfTheWholeFileAsOpened) {
  // The fixture's file has CR LF line ends; the box holds LF.
  const std::string opened = file(kDusk);
  const std::string hash = textHash(opened);
  // What a text box would hold: the same lines with bare LF, plus an addition.
  const std::string typed = core::ReplaceAll(opened, "\r\n", "\n") + "\n## Added\n";

  // Changed on disk since: nothing written, the hash field kept.
  testsupport::WriteAll(Path("timelines/zones/dusk.md"), opened + "\n## Outside\n");
  Response w = save(kDusk, typed, hash);
  EXPECT_THAT(w.body, HasSubstr(html("Not saved: the file changed on disk since you opened it.")));
  // No new hash field comes with a refusal; one would let the next save write over the outside
  // change unseen.
  EXPECT_THAT(w.body, Not(HasSubstr("id=\"editorHash\"")));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_EQ(file(kDusk), opened + "\n## Outside\n");

  // The hash of what is there now saves, with a history copy, keeping the
  // file's CR LF.
  const std::string now = textHash(file(kDusk));
  // Posted with CR LF, as browsers do. The hash is of the text with "## Outside", so this save
  // replaces that text knowingly.
  w = save(kDusk, core::ReplaceAll(typed, "\n", "\r\n"), now);
  EXPECT_THAT(w.body, HasSubstr("Saved."));
  // hx-swap-oob lets one answer renew the hash field and the check as well as its own target.
  EXPECT_THAT(w.body, HasSubstr("value=\"" + textHash(typed) + "\" id=\"editorHash\" hx-swap-oob=\"true\""));
  EXPECT_THAT(w.body, HasSubstr("id=\"editorCheck\" hx-swap-oob=\"true\""));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "editorSaved");
  EXPECT_EQ(w.headers.Get("HX-Trigger-After-Settle"), "guidesChanged");
  EXPECT_EQ(file(kDusk), core::ReplaceAll(typed, "\n", "\r\n"));
  // One copy from two tries: the refused save left none.
  EXPECT_EQ(history(), 1u);
}

TEST_F(Editor, AFileGoneOutsideIsWrittenAsNew) {
  // Put to LF because a file written as new has no earlier text on disk to take its line ends
  // from.
  const std::string opened = core::ReplaceAll(file(kDusk), "\r\n", "\n");
  const std::string hash = textHash(opened);
  // Deleted before the engine noticed, then after it loaded again.
  fs::remove(Path("timelines/zones/dusk.md"));
  // The engine still lists the file, so the save first tries to edit it, finds nothing to read and
  // then writes it as new.
  EXPECT_THAT(save(kDusk, opened + "\n## One\n", hash).body, HasSubstr("Saved."));
  EXPECT_EQ(file(kDusk), opened + "\n## One\n");
  fs::remove(Path("timelines/zones/dusk.md"));
  engine_->Guides().ReloadTimelines();
  // After the reload the file is no longer listed, so it is written as new and any hash will do.
  EXPECT_THAT(save(kDusk, opened, "whatever").body, HasSubstr("Saved."));
  EXPECT_EQ(file(kDusk), opened);
}

TEST_F(Editor, TheDiskChangeCheck) {
  const std::string hash = textHash(file(kDusk));
  const std::string q = "/editor/stat?path=zones%2Fdusk.md&hash=";
  // An empty body means nothing changed, and so does a request without a path.
  EXPECT_EQ(get(q + hash).body, "");
  EXPECT_EQ(get("/editor/stat?path=&hash=" + hash).body, "");

  testsupport::WriteAll(Path("timelines/zones/dusk.md"), "# Dusk\n");
  // No reload is needed before this: the text is read from the disk at each request.
  Response w = get(q + hash);
  EXPECT_THAT(w.body, HasSubstr("This file changed on disk since you opened it."));
  EXPECT_THAT(w.body, HasSubstr("Open it as it is now"));

  fs::remove(Path("timelines/zones/dusk.md"));
  engine_->Guides().ReloadTimelines();
  w = get(q + hash);
  EXPECT_THAT(w.body, HasSubstr(html(
                          "This file isn't in the folder any more (renamed or deleted outside the app). Saving writes "
                          "it again.")));
  // A missing file can't be opened again, so only the changed one offers that.
  EXPECT_THAT(w.body, Not(HasSubstr("Open it as it is now")));
}

TEST_F(Editor, RenamingTrimsTheTargetAndReopens) {
  const std::string text = file(kDusk);
  // Blanks and slashes around the target are dropped before the engine sees it. The request comes
  // from the editor, so the answer is the pane and not a redirect.
  Response w = post("/editor/rename", form({{"path", kDusk}, {"to", " /zones/b.md/ "}}));
  EXPECT_THAT(w.body, HasSubstr("Renamed to zones/b.md."));
  EXPECT_EQ(w.headers.Get("HX-Retarget"), "#editorPane");
  EXPECT_EQ(w.headers.Get("HX-Reswap"), "innerHTML");
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/editor?file=zones%2Fb.md");
  EXPECT_EQ(w.headers.Get("HX-Trigger-After-Settle"), "guidesChanged");
  EXPECT_FALSE(exists(kDusk));
  EXPECT_EQ(file("zones/b.md"), text);

  // Not a guide's name: the file opens again with the engine's reason.
  w = post("/editor/rename", form({{"path", "zones/b.md"}, {"to", "zones/b.txt"}}));
  EXPECT_THAT(w.body, HasSubstr(html("Not renamed: not a guide's name: \"zones/b.txt\" (it ends in .md)")));
  EXPECT_THAT(w.body, HasSubstr("id=\"editorForm\""));
  // A path that leaves the folder is refused by the engine, and the file stays where it was.
  w = post("/editor/rename", form({{"path", "zones/b.md"}, {"to", "../b.md"}}));
  EXPECT_THAT(w.body, HasSubstr(html("Not renamed: not a name in the timelines folder: \"../b.md\"")));
  EXPECT_TRUE(exists("zones/b.md"));

  // The checker's "Move to" on the Triggers page lands in the editor.
  w = post("/editor/rename", form({{"path", "zones/b.md"}, {"to", "raids/b.md"}}), "http://127.0.0.1:7182",
           "http://127.0.0.1:7182/triggers?file=zones%2Fb.md");
  EXPECT_EQ(w.headers.Get("HX-Redirect"), "/editor?file=raids%2Fb.md");
  EXPECT_TRUE(exists("raids/b.md"));
  // A refusal there takes the button's place.
  w = post("/editor/rename", form({{"path", "raids/b.md"}, {"to", "zones/vault.md"}}), "http://127.0.0.1:7182",
           "http://127.0.0.1:7182/triggers?file=raids%2Fb.md");
  // The whole body is compared: on the other page the badge alone takes the button's place, with
  // no editor pane around it.
  EXPECT_EQ(w.body, "<span class=\"badge badge-error\">Not renamed: zones/vault.md is there already</span>");
  EXPECT_EQ(w.headers.Get("HX-Redirect"), "");
}

TEST_F(Editor, DeletingLeavesAHistoryCopyAndTheEmptyPane) {
  const Response w = post("/editor/delete", form({{"path", kDusk}}));
  EXPECT_THAT(w.body, HasSubstr(html("Deleted zones/dusk.md: it's in the timelines-history folder.")));
  EXPECT_THAT(w.body, HasSubstr("class=\"editor-empty\""));
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/editor");
  EXPECT_EQ(w.headers.Get("HX-Trigger-After-Settle"), "guidesChanged");
  EXPECT_FALSE(exists(kDusk));
  EXPECT_EQ(history(), 1u);
  // The file is gone by now, so it can't be opened again either; the reason for the refusal must
  // still reach the empty pane.
  EXPECT_THAT(post("/editor/delete", form({{"path", kDusk}})).body,
              HasSubstr(html("Not deleted: no timelines file \"zones/dusk.md\"")));
}

TEST_F(Editor, NewFilesAndFolders) {
  // The kind "always" puts the guide under general/, and the blanks around the name are trimmed.
  Response w = post("/editor/new", form({{"kind", "always"}, {"name", "  Raid calls "}}));
  EXPECT_THAT(w.body, HasSubstr("Started general/"));
  EXPECT_EQ(w.headers.Get("HX-Retarget"), "#editorPane");
  EXPECT_THAT(w.headers.Get("HX-Push-Url"), HasSubstr("/editor?file=general%2F"));

  // Refusals keep the drop-down open with what was typed.
  w = post("/editor/new", form({{"kind", "zone"}, {"name", " "}}));
  EXPECT_THAT(w.body, HasSubstr("Which zone?"));
  EXPECT_THAT(w.body, HasSubstr("<details class=\"editor-drop\" open>"));
  w = post("/editor/new", form({{"kind", "class"}, {"name", "Plumber"}}));
  // The refused name and the chosen kind both come back in the form.
  EXPECT_THAT(w.body, HasSubstr("value=\"Plumber\""));
  EXPECT_THAT(w.body, HasSubstr("value=\"class\" checked"));
  // Trimmed, this is the name used first, so it leads to the same path and must not write over
  // that guide.
  w = post("/editor/new", form({{"kind", "always"}, {"name", "Raid calls"}}));
  EXPECT_THAT(w.body, HasSubstr(html("Couldn't start general/")));
  EXPECT_THAT(w.body, HasSubstr("is there already"));

  w = post("/editor/folder", form({{"name", " /raids/untold/ "}}));
  EXPECT_THAT(w.body, HasSubstr("Made the folder raids/untold."));
  EXPECT_EQ(w.headers.Get("HX-Trigger-After-Settle"), "guidesChanged");
  EXPECT_TRUE(fs::is_directory(Path("timelines/raids/untold")));
  // Only slashes are left after the blanks go, and trimming those leaves no name.
  EXPECT_THAT(post("/editor/folder", form({{"name", " // "}})).body, HasSubstr("Name the folder."));
  w = post("/editor/folder", form({{"name", "../out"}}));
  EXPECT_THAT(w.body, HasSubstr("not a name in the timelines folder: &quot;../out&quot;"));
  EXPECT_THAT(w.body, HasSubstr("value=\"../out\""));
  // The refusal must also leave nothing behind beside the timelines folder.
  EXPECT_FALSE(fs::exists(Path("out")));
  EXPECT_THAT(post("/editor/folder", form({{"name", kDusk}})).body, HasSubstr("zones/dusk.md is a file"));
}

TEST_F(Editor, ChangesFromOtherSitesAreRefused) {
  const std::string text = file(kDusk);
  // One body with the fields of every route, so a request can't fail merely because a field is
  // missing, and the hash is the right one for a save.
  const std::string body = form({{"path", kDusk}, {"text", "# X\n"}, {"hash", textHash(text)}, {"to", "zones/c.md"},
                                 {"kind", "always"}, {"name", "Evil"}});
  for (std::string_view target :
       {"/editor/check", "/editor/save", "/editor/new", "/editor/folder", "/editor/rename", "/editor/delete"}) {
    // The origin alone decides: the check route, which changes nothing, is refused like the
    // others.
    EXPECT_EQ(post(std::string(target), body, "http://evil.example").status, 403) << target;
  }
  // The status is not enough: text, names and history must show that no route did its work before
  // refusing.
  EXPECT_EQ(file(kDusk), text);
  EXPECT_FALSE(exists("zones/c.md"));
  EXPECT_FALSE(exists("Evil"));
  EXPECT_EQ(history(), 0u);
}

TEST_F(Editor, TheCheckRouteChecksThePostedText) {
  // The path only names the text and no such file has to exist. The CR LF ends, as a browser posts
  // them, must not disturb the count.
  const Response w = post("/editor/check", form({{"path", "general/x.md"}, {"text", "# X\r\n\r\n## A\r\n"}}));
  EXPECT_THAT(w.body, HasSubstr("Reads fine: 1 section · runs everywhere."));
}

}  // namespace
}  // namespace vantorel::web
