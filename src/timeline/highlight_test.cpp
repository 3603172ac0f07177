/*
 * Checks the colourers in two ways. Table cases compare exact HTML for timeline lines, guides and
 * XML, with span building the expected markup. The last test needs no expected HTML: it runs
 * awkward inputs through the colourers, strips their spans with plainOf, looks for raw markup
 * characters, then undoes the escaping and expects the input back.
 */
#include "timeline/highlight.h"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/re.h"
#include "core/strings.h"

namespace vantorel::timeline {
namespace {

// span writes the colourers' piece markup, to keep the golden strings
// readable.
std::string span(std::string_view cls, std::string_view html) {
  // Adds the "ge-" prefix but escapes nothing, so a case must pass its text already escaped;
  // otherwise the comparison would fail on "<" or a quote.
  return "<span class=\"ge-" + std::string(cls) + "\">" + std::string(html) + "</span>";
}

TEST(Highlight, TimelineLines) {
  struct Case {
    const char* line;
    std::string want;
  };
  // "START" shows that keywords match in any case, and 'it's' that single quotes make no string.
  // In the unclosed case the whole line loses its colours: "trigger" stays plain and "#" starts no
  // comment.
  const Case cases[] = {
      {R"(start engage "Grimgut" # pull)",
       span("keyword", "start") + " " + span("keyword", "engage") + " " + span("string", "&#34;Grimgut&#34;") + " " +
           span("comment", "# pull")},
      {"1:10 $caster ~4s ? START +3 .5",
       span("number", "1:10") + " " + span("var", "$caster") + " ~4s ? " + span("keyword", "START") + " " +
           span("number", "+3") + " " + span("number", ".5")},
      {R"([Raid] trigger line /(?<you>\w+) & "x"/ tts 'it's')",
       span("tag", "[Raid]") + " " + span("keyword", "trigger") + " " + span("keyword", "line") + " " +
           span("regex", "/(?&lt;you&gt;\\w+) &amp; &#34;x&#34;/") + " " + span("keyword", "tts") +
           " &#39;it&#39;s&#39;"},
      {R"(trigger line "unclosed <b> # no comment)", "trigger line &#34;unclosed &lt;b&gt; # no comment"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HighlightLine(c.line), c.want) << c.line;
  // The empty middle line must survive as two LFs in a row, with both CRs gone.
  EXPECT_EQ(Highlight("start always\r\n\r\noff"),
            span("keyword", "start") + " " + span("keyword", "always") + "\n\n" + span("keyword", "off"));
}

TEST(Highlight, Guides) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // In the timeline fence opened by four backticks, "``` text" is neither long enough nor bare, so
  // it is coloured as code and "text" comes out as a keyword. The five backticks then close it. In
  // the list case "* *" is a list mark followed by a plain star, not emphasis.
  const Case cases[] = {
      {"headings and hashtags", "#off\r\n## Boss\n#### Note\n# \n####### seven",
       "#off\n" + span("mark", "##") + span("h2", " Boss") + "\n" + span("mark", "####") + span("h", " Note") + "\n" +
           span("mark", "#") + span("h1", " ") + "\n####### seven"},
      {"quotes, lists and inline pieces",
       "> said <it>\n  12) a `c<d>` and **b** and *c* [l](http://x) <!-- vl id=1 -->\n-not a list\n* *",
       span("quote", "&gt; said &lt;it&gt;") + "\n  " + span("mark", "12)") + " a " + span("code", "`c&lt;d&gt;`") +
           " and " + span("strong", "**b**") + " and " + span("em", "*c*") + " " + span("link", "[l](http://x)") +
           " " + span("comment", "&lt;!-- vl id=1 --&gt;") + "\n-not a list\n" + span("mark", "*") + " *"},
      {"a four-backtick fence holds three-backtick lines",
       "````markdown\n```timeline\nstart <x>\n```\n````\n## After",
       span("mark", "````") + span("fence", "markdown") + "\n```timeline\nstart &lt;x&gt;\n```\n" +
           span("mark", "````") + "\n" + span("mark", "##") + span("h2", " After")},
      {"a four-backtick timeline fence colours its lines",
       "  ````timeline extra\n```\nstart always # go\n``` text\n`````",
       "  " + span("mark", "````") + span("fence", "timeline extra") + "\n```\n" + span("keyword", "start") + " " +
           span("keyword", "always") + " " + span("comment", "# go") + "\n``` " + span("keyword", "text") + "\n" +
           span("mark", "`````")},
      {"only a lower-case timeline fence is timeline code", "```Timeline\nstart\n```\n```timelines\nstart\n```",
       span("mark", "```") + span("fence", "Timeline") + "\nstart\n" + span("mark", "```") + "\n" +
           span("mark", "```") + span("fence", "timelines") + "\nstart\n" + span("mark", "```")},
  };
  for (const Case& c : cases) EXPECT_EQ(HighlightGuide(c.text), c.want) << c.name;
}

TEST(Highlight, XML) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;
  };
  // The value a&amp;b is shown as source, so its "&" is escaped once more to "&amp;amp;". "é" and
  // "ü" are letters and belong to names, while "∑" is not and passes uncoloured. In the last case
  // the open quote swallows the ">", the newline and the "<!--", so no comment is coloured.
  const Case cases[] = {
      {"an element with attributes, text and a comment",
       "<?xml version='1.0'?>\r\n<Trigger Regex='a&amp;b' Active=\"1\"/> R&D <!-- c -->",
       span("mark", "&lt;?") + span("keyword", "xml") + " " + span("var", "version") + span("mark", "=") +
           span("string", "&#39;1.0&#39;") + span("mark", "?") + span("mark", "&gt;") + "\r\n" + span("mark", "&lt;") +
           span("keyword", "Trigger") + " " + span("var", "Regex") + span("mark", "=") +
           span("string", "&#39;a&amp;amp;b&#39;") + " " + span("var", "Active") + span("mark", "=") +
           span("string", "&#34;1&#34;") + span("mark", "/") + span("mark", "&gt;") + " R&amp;D " +
           span("comment", "&lt;!-- c --&gt;")},
      {"non-ASCII letters inside a tag", "<Zoné ünï=\"1\" ∑ />",
       span("mark", "&lt;") + span("keyword", "Zoné") + " " + span("var", "ünï") + span("mark", "=") +
           span("string", "&#34;1&#34;") + " ∑ " + span("mark", "/") + span("mark", "&gt;")},
      {"unclosed pieces run to the end", "</a b='x>\n<!-- open",
       span("mark", "&lt;/") + span("keyword", "a") + " " + span("var", "b") + span("mark", "=") +
           span("string", "&#39;x&gt;\n&lt;!-- open")},
  };
  for (const Case& c : cases) EXPECT_EQ(HighlightXML(c.xml), c.want) << c.name;
}

// plainOf takes our own span tags out of a colourer's HTML and undoes the
// escaping: what is left must be the input's text.
std::string plainOf(std::string_view html) {
  // Matches only the exact shape piece writes. A "</span>" from the input arrives as
  // "&lt;/span&gt;" and is left in place, so an unescaped foreign tag would remain visible to the
  // checks.
  static const core::Regex ours = core::Regex::MustCompile(R"re(<span class="ge-[a-z0-9]+">|</span>)re");
  return ours.ReplaceAll(html, "");
}

std::string unescape(std::string s) {
  // "&amp;" has to come last. Undone first, "&amp;lt;" would become "&lt;" and then "<", although
  // the input said "&lt;".
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    s = core::ReplaceAll(s, from, to);
  }
  return s;
}

TEST(Highlight, HostileInputStaysText) {
  // Line ends here are LF alone: Highlight and HighlightGuide turn CR LF into LF, so an input with
  // CR LF could not come back equal.
  const std::string inputs[] = {
      "<img src=x onerror=window.__x=1>",
      "\"'&\"'&amp;",
      "</span><script>alert(1)</script>",
      "\xff\xfe<\x80>\xc3(\"",
      "```timeline\ntrigger line /<b>/ tts \"<i>\" # <u>\n```\n## <b>\n<!-- <x> -->",
      "<a b=\"<c>\" d='\"'><![CDATA[<x>]]></a>",
      "start \"<b>",
  };
  const std::pair<const char*, std::function<std::string(std::string_view)>> colourers[] = {
      {"Highlight", Highlight},
      {"HighlightLine", HighlightLine},
      {"HighlightGuide", HighlightGuide},
      {"HighlightXML", HighlightXML},
  };
  for (const std::string& in : inputs) {
    for (const auto& [name, colour] : colourers) {
      // HighlightLine takes a single line, so inputs with an LF are left to the other three.
      if (std::string_view(name) == "HighlightLine" && core::Contains(in, "\n")) continue;
      const std::string html = colour(in);
      const std::string plain = plainOf(html);
      // "&" is missing from this list because the entities themselves contain it. The round trip
      // below covers it: had "&amp;" passed unescaped, it would come back as "&" and differ from
      // the input.
      for (char c : {'<', '>', '"', '\''}) {
        EXPECT_EQ(plain.find(c), std::string::npos) << name << " let " << c << " through: " << html;
      }
      EXPECT_EQ(unescape(plain), in) << name << ": " << html;
    }
  }
}

}  // namespace
}  // namespace vantorel::timeline
