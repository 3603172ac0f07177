/*
 * Tests the page loader, the Markdown renderer and the built-in manual. The Loader tests write
 * small page folders and load them, and the Renderer tests give short texts to Markdown and look
 * at the HTML. The Builtin tests mostly share one loaded copy of the manual through builtin(), and
 * pick links, ids and pictures out of its HTML with a regular expression. Code examples are taken
 * from the Markdown sources instead and run through the timeline parsers, and the names to be
 * credited come partly from a notices file in the source tree.
 */
#include "help/help.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <cmark-gfm.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/file.h"
#include "core/re.h"
#include "core/strings.h"
#include "help/embedded.h"
#include "testsupport/scratch_dir.h"
#include "timeline/guide.h"
#include "timeline/parser.h"

namespace vantorel::help {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives the tests below Write, which puts a file in the scratch folder, and root_, the folder's
// path.
class Loader : public testsupport::ScratchDir {};

// One folder covers the header, the sorting, the choice of files and the link rewriting, so each
// file below is there for a case of its own.
TEST_F(Loader, ReadsSortsAndRewritesAFolder) {
  // The header sits behind a byte order mark and blanks, and holds an unknown key and an item
  // without a colon; none of these may stop the page from loading or hide its nav and order.
  Write("first.md",
        "\xEF\xBB\xBF  <!-- nav: One; order: 1; colour: red; stray -->\n"
        "# The first page\n\n"
        "[gaps](known_gaps.md) [top](known_gaps.md#what-it-misses) "
        "[web](https://example.org/page.md) [settings](/settings#updates) "
        "[sub](sub/page.md) [upper](page.MD) [same](#the-first-page)\n\n"
        "```Timeline\nstart <always>\n```\n");
  // Has an order but no nav, so its label must come from the title, "Gaps".
  Write("known_gaps.md", "<!-- order: 2 -->\n# Gaps\n\n## What it misses\n");
  Write("zeta.md", "# Zeta\n");
  // The title is put together from "Beta " and " end ", with the code and the emphasised word
  // dropped, then trimmed. That leaves two blanks in the middle.
  Write("beta.md", "# Beta `code` end *loud*\n");
  // This file and the next must not become pages: one has another ending, the other lies below the
  // top folder.
  Write("notes.txt", "# Not a page\n");
  Write("sub/page.md", "# Below the top\n");

  auto pages = LoadWithSuffix(root_.string(), "");
  ASSERT_TRUE(pages) << pages.error().message();
  std::vector<std::string> slugs, navs, titles;
  for (const Page& p : *pages) {
    slugs.push_back(p.Slug);
    navs.push_back(p.Nav);
    titles.push_back(p.Title);
  }
  // Ordered pages first, then the rest by slug; a page without a header
  // is labelled by its title, which loses code and emphasis but keeps the
  // blanks around them.
  EXPECT_EQ(slugs, (std::vector<std::string>{"first", "known-gaps", "beta", "zeta"}));
  EXPECT_EQ(navs, (std::vector<std::string>{"One", "Gaps", "Beta  end", "Zeta"}));
  EXPECT_EQ(titles[2], "Beta  end");
  EXPECT_EQ((*pages)[0].Order, 1);

  const std::string& html = (*pages)[0].HTML;
  // Only the two links to known_gaps.md change. A web address, a rooted path, a path with a folder
  // and the upper-case ".MD" stay as written, although three of them end like a page file. The
  // "Timeline" block stays uncoloured, since the language name is matched by case.
  for (const char* want : {
           R"(href="known-gaps")",
           R"(href="known-gaps#what-it-misses")",
           R"(href="https://example.org/page.md")",
           R"(href="/settings#updates")",
           R"(href="sub/page.md")",
           R"(href="page.MD")",
           R"(href="#the-first-page")",
           R"(<h1 id="the-first-page">The first page</h1>)",
           "<pre><code class=\"language-Timeline\">start &lt;always&gt;\n</code></pre>",
       }) {
    EXPECT_THAT(html, HasSubstr(want));
  }
  EXPECT_THAT((*pages)[1].HTML, HasSubstr(R"(<h2 id="what-it-misses">)"));

  // The suffix belongs to the page's name, so it has to come before the "#" part.
  auto suffixed = LoadWithSuffix(root_.string(), ".html");
  ASSERT_TRUE(suffixed);
  EXPECT_THAT((*suffixed)[0].HTML, HasSubstr(R"(href="known-gaps.html#what-it-misses")"));
}

// Each case overwrites the same bad.md, so the folder holds just one page and the message can only
// be about it.
TEST_F(Loader, NamesTheFileAndTheFault) {
  struct Case {
    const char* text;
    const char* err;
  };
  // The first fails in the header. The others have no usable title: the second has only a
  // second-level heading, the third's heading is inside a quote, and the fourth's is all code,
  // which leaves the title empty.
  const Case cases[] = {
      {"<!-- order: x -->\n# Title\n", R"(help page bad.md: order "x" isn't a number)"},
      {"<!-- nav: No title -->\nJust text.\n\n## A section\n", R"(help page bad.md: no "# " title heading)"},
      {"> # Quoted, not top level\n", R"(help page bad.md: no "# " title heading)"},
      {"# `only code`\n", R"(help page bad.md: no "# " title heading)"},
  };
  for (const Case& c : cases) {
    Write("bad.md", c.text);
    auto pages = LoadWithSuffix(root_.string(), "");
    // Stops here if the page loads, because there would be no error to read in the next line.
    ASSERT_FALSE(pages) << c.text;
    EXPECT_EQ(pages.error().message(), c.err);
  }
}

// "What's new? (2.0)" loses its apostrophe, question mark, brackets and dot and becomes
// "whats-new-20"; the second heading of that text gets "-1" so that ids stay unique. Unlike a
// title, an id keeps the words of code and emphasis.
TEST(Renderer, HeadingIDsFollowGitHub) {
  auto html = Markdown("# Sharing a fight\n## What's new? (2.0)\n## What's new? (2.0)\n### `code` and *Words*\n");
  ASSERT_TRUE(html);
  EXPECT_THAT(*html, HasSubstr(R"(<h1 id="sharing-a-fight">)"));
  EXPECT_THAT(*html, HasSubstr(R"(<h2 id="whats-new-20">)"));
  EXPECT_THAT(*html, HasSubstr(R"(<h2 id="whats-new-20-1">)"));
  EXPECT_THAT(*html, HasSubstr(R"(<h3 id="code-and-words"><code>code</code> and <em>Words</em></h3>)"));
}

TEST(Renderer, KeepsGitHubExtras) {
  auto html = Markdown("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ www.example.org\n\n- [x] done\n");
  ASSERT_TRUE(html);
  EXPECT_THAT(*html, HasSubstr("<table>"));
  EXPECT_THAT(*html, HasSubstr("<del>gone</del>"));
  EXPECT_THAT(*html, HasSubstr(R"(<a href="http://www.example.org">)"));
  EXPECT_THAT(*html, HasSubstr(R"(type="checkbox")"));
}

// Guide notes come from other players and the Live page runs htmx over
// them: nothing in them may become a script, a handler or a request.
TEST(Renderer, NotesCannotCarryScriptsOrRequests) {
  // The cases cover refused schemes in mixed case and with blanks around them, autolinks,
  // pictures, raw HTML with handlers or htmx attributes, and the same kind of markup inside a code
  // block and a heading, where it may show only as text.
  const char* hostile[] = {
      "[x](javascript:alert(1))",
      "[x](JavaScript:alert(1))",
      "[x]( data:text/html;base64,PHNjcmlwdD4= )",
      "[x](vbscript:msgbox)",
      "[x](file:///etc/passwd)",
      "<javascript:alert(1)>",
      "![x](javascript:alert(1))",
      R"x(<a href="javascript:alert(1)">x</a>)x",
      "<img src=x onerror=alert(1)>",
      R"(<a hx-get="/api/exit" hx-trigger="load">x</a>)",
      "<div onclick=\"alert(1)\">x</div>",
      "<script>alert(1)</script>",
      "```\n<script>alert(1)</script>\n```",
      "# <img src=x onerror=alert(1)>",
  };
  // A dropped link leaves its text as text; no element may carry such a
  // target, a handler or an htmx attribute.
  static const core::Regex bad = core::Regex::MustCompile(
      R"re((?i)<script|<img|<iframe|<[^>]*\s(on\w+|hx-[\w-]+)\s*=|(href|src)\s*=\s*"\s*(javascript|data|vbscript|file):|href=""|<a href="[^"#h/m])re");
  // The pattern's last part also rejects an anchor whose target begins with anything but "#", "/",
  // "h" or "m". A plain relative link such as "page" would therefore count as bad, so a text with
  // one can't be added to this list.
  for (const char* text : hostile) {
    auto html = Markdown(text);
    ASSERT_TRUE(html) << text;
    EXPECT_FALSE(bad.Match(*html)) << text << " gave " << *html;
  }
  // The whole output is compared, to show that a refused link leaves its bare text and doesn't
  // disturb the allowed ones next to it.
  auto link = Markdown("[x](javascript:alert(1)) and [ok](https://example.org) and [mail](mailto:a@b.c)");
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, "<p>x and <a href=\"https://example.org\">ok</a> and <a href=\"mailto:a@b.c\">mail</a></p>\n");
}

// A picture's text may hold links and pictures of its own; whichever of
// them is refused, the rest is settled and the refused one leaves its
// text.
TEST(Renderer, LinksInsideARefusedPictureAreSettledFirst) {
  // A refused picture leaves plain text only, so in the first case even the allowed link to "b" is
  // reduced to "a". In the fourth, three refused levels inside each other leave "a d". The last
  // two have an allowed outer element, which stays and takes the refused link's or picture's text
  // as its own.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"![[a](b)](javascript:x)", "<p>a</p>\n"},
      {"![x [a](b)](data:x)", "<p>x a</p>\n"},
      {"![[a](javascript:b)](javascript:x)", "<p>a</p>\n"},
      {"![![[a](javascript:b)](javascript:c) d](file:x)", "<p>a d</p>\n"},
      {"![[a](javascript:b)](https://example.org/p.png)", "<p><img src=\"https://example.org/p.png\" alt=\"a\" /></p>\n"},
      {"[![a](javascript:b)](https://example.org)", "<p><a href=\"https://example.org\">a</a></p>\n"},
  };
  for (const auto& c : cases) {
    auto html = Markdown(c.text);
    ASSERT_TRUE(html) << c.text;
    EXPECT_EQ(*html, c.want) << c.text;
  }
}

// The "markdown" block uses four backticks, and the block without a language must get neither a
// class nor spans, only escaping.
TEST(Renderer, ColoursCodeByLanguage) {
  auto html = Markdown("```timeline\nstart always\n```\n\n````markdown\n# T\n````\n\n```xml\n<a/>\n```\n\n```\n<b>\n```\n");
  ASSERT_TRUE(html);
  EXPECT_THAT(*html, HasSubstr(R"(<pre><code class="language-timeline"><span class="ge-keyword">start</span>)"));
  EXPECT_THAT(*html, HasSubstr(R"(<pre><code class="language-markdown"><span)"));
  EXPECT_THAT(*html, HasSubstr(R"(<pre><code class="language-xml"><span)"));
  EXPECT_THAT(*html, HasSubstr("<pre><code>&lt;b&gt;\n</code></pre>"));
}

// The built-in pages.

const std::vector<Page>& builtin() {
  // Loaded once for all tests. If that fails, the failure is recorded in whichever test asked
  // first, and an empty list is returned so that no caller reads a missing value.
  static const std::vector<Page> pages = [] {
    auto b = Builtin();
    // The message is built only when the check fails, so error() isn't called on a good result.
    EXPECT_TRUE(b) << b.error().message();
    return b ? std::vector<Page>(b->begin(), b->end()) : std::vector<Page>();
  }();
  return pages;
}

TEST(Builtin, HasTheEighteenPagesInOrder) {
  struct Want {
    const char* slug;
    const char* nav;
    const char* title;
  };
  // Compared by position, so a page that is added, removed or given another order needs a change
  // here too. Label and title differ where a page's header sets its own nav, as with "Meter in
  // OBS".
  const Want want[] = {
      {"getting-started", "Getting Started", "Getting Started"},
      {"live", "Live", "Live"},
      {"encounters", "Encounters", "Encounters"},
      {"triggers", "Triggers", "Triggers"},
      {"loot", "Loot", "Loot"},
      {"settings", "Settings", "Settings"},
      {"overlays", "Overlays", "Overlays"},
      {"guides", "Guides and timelines", "Guides and timelines"},
      {"timeline-cookbook", "Timeline cookbook", "Timeline cookbook"},
      {"sharing-triggers", "Sharing triggers", "Share triggers with your raid"},
      {"meter-in-obs", "Meter in OBS", "The meter in OBS"},
      {"channeler-pets", "Channeler pets and ACT", "Channeler pets and ACT"},
      {"faq", "FAQ", "Frequently Asked Questions"},
      {"troubleshooting", "Troubleshooting", "Troubleshooting"},
      {"known-gaps", "Known gaps", "Known Gaps and Limitations"},
      {"glossary", "Glossary", "Glossary"},
      {"license", "License", "License"},
      {"credits", "Credits", "Open source credits"},
  };
  const std::vector<Page>& pages = builtin();
  // Must stop the test on a mismatch: the loop runs to pages.size() and would read past the end of
  // want.
  ASSERT_EQ(pages.size(), std::size(want));
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].Slug, want[i].slug);
    EXPECT_EQ(pages[i].Nav, want[i].nav);
    EXPECT_EQ(pages[i].Title, want[i].title);
  }
}

// attributes gives every value of one attribute in the HTML.
std::vector<std::string> attributes(const std::string& html, const char* name) {
  // The blank in front keeps longer names that merely end in "id" or "src", such as "data-id",
  // from matching. The values come back as they stand in the HTML, still escaped.
  static const core::Regex attr = core::Regex::MustCompile(R"re(\s(href|src|id)="([^"]*)")re");
  std::vector<std::string> out;
  for (const core::RegexMatch& m : attr.FindAll(html)) {
    if (m.Group(1) == name) out.emplace_back(m.Group(2));
  }
  return out;
}

TEST(Builtin, EveryLinkAnchorAndPictureResolves) {
  // Filled for all the pages before any link is checked, as a link may point to a page further on.
  std::map<std::string, std::set<std::string>> ids;
  for (const Page& p : builtin()) {
    for (const std::string& id : attributes(p.HTML, "id")) ids[p.Slug].insert(id);
  }
  std::set<std::string> images;
  for (const core::EmbeddedFile& f : Images()) images.insert(std::string(f.Name));
  ASSERT_FALSE(images.empty());
  for (const Page& p : builtin()) {
    for (const std::string& href : attributes(p.HTML, "href")) {
      // Web and mail addresses and the dashboard's own rooted paths can't be looked up among the
      // pages, so they are left out.
      if (href.starts_with("http://") || href.starts_with("https://") || href.starts_with("mailto:") ||
          href.starts_with("/")) {
        continue;
      }
      const size_t hash = href.find('#');
      // "known-gaps#what-it-misses" splits at 10 into the page and the id. A link that begins with
      // "#" means the current page, and one without "#" is a slug as a whole.
      const std::string slug = hash == 0 ? p.Slug : href.substr(0, hash);
      // Checked before ids[slug] is used, which would otherwise add an empty entry for an unknown
      // page.
      ASSERT_TRUE(ids.contains(slug)) << p.Slug << " links to " << href;
      if (hash != std::string::npos) {
        EXPECT_TRUE(ids[slug].contains(href.substr(hash + 1))) << p.Slug << " links to " << href;
      }
    }
    for (const std::string& src : attributes(p.HTML, "src")) {
      // Page pictures are addressed below "images/", while Images() gives names without that
      // folder, so its 7 characters are cut before the lookup.
      ASSERT_TRUE(src.starts_with("images/")) << p.Slug << ": " << src;
      EXPECT_TRUE(images.contains(src.substr(7))) << p.Slug << ": " << src;
    }
  }
}

// One code block of a page's source; error marks a block that the manual shows as wrong and that
// must therefore fail to load.
struct Example {
  std::string page;
  std::string lang;
  bool error = false;
  std::string code;
};

// Parses the Markdown sources again with cmark, because in the rendered HTML the code is escaped
// and split up by colouring.
std::vector<Example> examples() {
  std::vector<Example> out;
  for (const core::EmbeddedFile& f : internal::EmbeddedPages()) {
    // The same choice of files as in Builtin, so the blocks come from the pages that are really
    // shown.
    if (!f.Name.ends_with(".md") || f.Name.find('/') != std::string_view::npos) continue;
    cmark_node* doc = cmark_parse_document(f.Data.data(), f.Data.size(), CMARK_OPT_DEFAULT);
    cmark_iter* it = cmark_iter_new(doc);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
      cmark_node* n = cmark_iter_get_node(it);
      if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_CODE_BLOCK) continue;
      // A fence opened with "timeline error" gives two words: the language, and the mark of an
      // example that must not load. Blocks in any other language are skipped.
      const std::vector<std::string_view> info = core::Fields(cmark_node_get_fence_info(n));
      if (info.empty() || (info[0] != "timeline" && info[0] != "markdown")) continue;
      // The strings are copied here, because the fence info and the code belong to the cmark tree,
      // which is freed below.
      out.push_back({std::string(f.Name), std::string(info[0]), info.size() > 1 && info[1] == "error",
                     cmark_node_get_literal(n)});
    }
    // cmark leaves both the iterator and the tree to the caller to free.
    cmark_iter_free(it);
    cmark_node_free(doc);
  }
  return out;
}

// A "timeline" example is a section's code as a guide holds it (or a
// whole ".timeline" file); a "markdown" example is a whole guide.
TEST(Builtin, EveryExampleLoads) {
  const std::vector<Example> all = examples();
  std::set<std::string> pages;
  int errors = 0;
  for (const Example& e : all) {
    pages.insert(e.page);
    bool ok = false;
    std::string why;
    if (e.lang == "markdown") {
      auto g = timeline::ParseGuide(e.code);
      ok = g.has_value();
      if (!ok) why = g.error().String();
    } else if (core::TrimSpace(e.code).starts_with("timeline ")) {
      // A text that begins with "timeline " is taken as a whole file and parsed on its own.
      auto t = timeline::Parse(e.code);
      ok = t.has_value();
      if (!ok) why = t.error().String();
    } else {
      // A section's code can't be parsed alone, so it is wrapped in the smallest guide that holds
      // it. The code ends with a line break, as cmark gives it, so the closing fence starts a new
      // line.
      auto g = timeline::ParseGuide("# Example\n\n## Example\n```timeline\n" + e.code + "```\n");
      ok = g.has_value();
      if (!ok) why = g.error().String();
    }
    if (e.error) {
      // An error example passes only by failing; the count is checked at the end.
      ++errors;
      EXPECT_FALSE(ok) << e.page << " shows an error that loads:\n" << e.code;
    } else {
      EXPECT_TRUE(ok) << e.page << ": " << why << "\n" << e.code;
    }
  }
  // These checks keep the test from passing with nothing tested, as it would if examples() found
  // no blocks or no longer recognised the "error" mark.
  EXPECT_TRUE(pages.contains("guides.md"));
  EXPECT_TRUE(pages.contains("timeline_cookbook.md"));
  EXPECT_GT(errors, 0);
}

// Reads a file of the source tree at run time. A file that can't be read is recorded as a failure
// and gives an empty text.
std::string sourceFile(const char* rel) {
  auto text = core::ReadFile(std::string(VANTOREL_SOURCE) + "/" + rel);
  EXPECT_TRUE(text) << rel;
  return text ? *text : std::string();
}

// Renders the page anew with the given licence, since the pages from Builtin() are made once, with
// whatever licence was compiled in.
std::string licencePage(std::string_view licence) {
  for (const core::EmbeddedFile& f : internal::EmbeddedPages()) {
    if (f.Name != "license.md") continue;
    auto r = internal::render(internal::withTerms(f.Data, licence), "");
    EXPECT_TRUE(r);
    return r ? r->HTML : std::string();
  }
  ADD_FAILURE() << "no license.md";
  return "";
}

// What every page that credits others must name: each served library and
// each data table of the notices file.
std::vector<std::string> credited() {
  // The libraries are listed by hand; the data tables are read from the notices file, so a new
  // table there must also be named on the pages.
  std::vector<std::string> names = {"htmx", "Tabulator", "ECharts", "peity-vanilla"};
  const std::string notices = sourceFile("THIRD_PARTY_NOTICES.md");
  for (std::string_view line : core::Split(notices, "\n")) {
    if (!line.starts_with("## ")) continue;
    // A heading like "## `table` data" yields "table". With a single backtick both searches find
    // the same place, and b > a leaves the heading out.
    const size_t a = line.find('`'), b = line.rfind('`');
    if (a != std::string_view::npos && b > a) names.emplace_back(line.substr(a + 1, b - a - 1));
  }
  return names;
}

TEST(Builtin, LicencePageShowsTermsOnlyWhenThereAreSome) {
  // The text holds a line of three backticks, which would end an ordinary fence early. It must
  // come out inside the code block, which works only if the fence is longer.
  const std::string with = licencePage("Copyright 2026 Someone.\nUse it `freely`.\n```\n");
  EXPECT_THAT(with, HasSubstr(R"(<h2 id="terms">)"));
  EXPECT_THAT(with, HasSubstr("Use it `freely`.\n```\n</code></pre>"));

  const std::string without = licencePage("");
  EXPECT_THAT(without, Not(HasSubstr("id=\"terms\"")));
  // Looks for the end of the marker, to show that an unused marker line leaves nothing visible on
  // the page.
  EXPECT_THAT(without, Not(HasSubstr("terms --")));
  const std::vector<std::string> names = credited();
  // Four names are fixed, so at least two must have come from the notices file; otherwise the loop
  // would check too little.
  ASSERT_GE(names.size(), 6u);
  for (const std::string& name : names) EXPECT_THAT(without, HasSubstr(name));
  EXPECT_THAT(without, HasSubstr(R"(id="what-leaves-your-pc")"));
}

TEST(Builtin, CreditsCarryEveryServedLicenceText) {
  // Points into the list that builtin() keeps, so it stays valid for the rest of the test.
  const Page* credits = nullptr;
  for (const Page& p : builtin()) {
    if (p.Slug == "credits") credits = &p;
  }
  ASSERT_NE(credits, nullptr);
  for (const std::string& name : credited()) EXPECT_THAT(credits->HTML, HasSubstr(name));
  // With no licence files the loop below would pass without checking anything.
  ASSERT_FALSE(internal::EmbeddedVendorLicences().empty());
  for (const core::EmbeddedFile& f : internal::EmbeddedVendorLicences()) {
    // Each licence is rendered as the only section of a tiny page, and that HTML must appear
    // unchanged in the full one. This covers the heading's id as well, so it fails if another
    // heading on the credits page has the same text and pushes the id to "-1".
    auto alone = Markdown(internal::withLicences("<!-- vendor licences -->\n", std::span(&f, 1)));
    ASSERT_TRUE(alone);
    EXPECT_THAT(credits->HTML, HasSubstr(*alone)) << f.Name;
  }
}

}  // namespace
}  // namespace vantorel::help
