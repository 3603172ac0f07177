/*
 * Pins the exact text a JSONWriter produces by comparing it, byte for byte, with literal strings.
 * A test opens containers, writes keys and values through chained calls, closes what it opened,
 * and then collects the text with Take, which also leaves the writer ready for another document.
 * The style given at construction decides the layout, so one sequence of calls can be checked both
 * indented and compact. Escaping is also tested directly through AppendJSONString, without a
 * writer.
 */
#include "core/json_writer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

// One document with every kind of nesting, as Go's json.MarshalIndent lays
// it out with prefix "" and indent "  ".
void writeSample(JSONWriter& w) {
  w.BeginObject();
  w.Field("a", 1);
  w.Key("b").BeginArray().Int(1).Int(2).EndArray();
  w.Key("c").BeginObject().Field("x", 2).Field("y", "z").EndObject();
  // Empty containers stay on one line even when indenting: the layout test expects {} and [] with
  // no line break inside.
  w.Key("d").BeginObject().EndObject();
  w.Key("e").BeginArray().EndArray();
  // Two empty containers side by side check that the comma and line break between elements do not
  // depend on the earlier element having content.
  w.Key("f").BeginArray().BeginArray().EndArray().BeginObject().EndObject().EndArray();
  w.Field("g", true);
  w.Key("h").Null();
  // Take is left to the caller, so the same calls can be compared under different styles.
  w.EndObject();
}

TEST(JSONWriterTest, LayoutMatchesMarshalIndent) {
  JSONWriter w(JSONStyle::Indent("  "));
  writeSample(w);
  EXPECT_EQ(w.Take(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"x\": 2,\n"
            "    \"y\": \"z\"\n"
            "  },\n"
            "  \"d\": {},\n"
            "  \"e\": [],\n"
            "  \"f\": [\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"g\": true,\n"
            "  \"h\": null\n"
            "}");
}

TEST(JSONWriterTest, CompactPrefixTabsAndFinalNewline) {
  JSONWriter compact;
  writeSample(compact);
  EXPECT_EQ(compact.Take(),
            R"({"a":1,"b":[1,2],"c":{"x":2,"y":"z"},"d":{},"e":[],"f":[[],{}],"g":true,"h":null})");

  // The second argument is a prefix that follows each inner line break, ahead of the indent. The
  // first line gets none, and neither does the end of the text after the final newline.
  JSONStyle st = JSONStyle::Indent("\t", ">");
  st.final_newline = true;
  JSONWriter w(st);
  w.BeginObject().Key("a").BeginArray().Int(1).EndArray().Field("b", "x").EndObject();
  EXPECT_EQ(w.Take(), "{\n>\t\"a\": [\n>\t\t1\n>\t],\n>\t\"b\": \"x\"\n>}\n");

  // Top-level scalars and empty containers, and the writer starts afresh
  // after Take.
  JSONWriter s(JSONStyle::Indent("  "));
  s.String("x");
  EXPECT_EQ(s.Take(), "\"x\"");
  s.BeginArray().EndArray();
  EXPECT_EQ(s.Take(), "[]");
}

TEST(JSONWriterTest, StringEscapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nfeed\rreturn\ttab", R"("line\nfeed\rreturn\ttab")"},
      {std::string("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
      {"\b\f\x1b\x1f", R"("\u0008\u000c\u001b\u001f")"},
      {"del\x7f", "\"del\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", R"("a\u2028b\u2029c")"},
      {"bad\xff byte", R"("bad\ufffd byte")"},
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
      {"overlong \xc0\xaf", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJSONString(out, c.in);
    EXPECT_EQ(out, c.want) << c.want;
  }
  // Keys take the same escapes.
  JSONWriter w;
  w.BeginObject().Field("a<b", 1).EndObject();
  EXPECT_EQ(w.Take(), R"({"a\u003cb":1})");
}

TEST(JSONWriterTest, Numbers) {
  struct Case {
    double in;
    const char* want;
  };
  // Plain digits run up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an exponent, which
  // has no zero padding. Negative zero keeps its sign.
  const Case cases[] = {
      {3.0, "3"},       {2.5, "2.5"},           {0.1, "0.1"},
      {1e21, "1e+21"},  {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},   {0.000001, "0.000001"}, {-1234.5678, "-1234.5678"},
      {123456789.0, "123456789"},
      // Whole numbers on both sides of the integer shortcut's bounds.
      {0.0, "0"},       {-0.0, "-0"},           {-42.0, "-42"},
      {999999999999999.0, "999999999999999"},   {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
  };
  for (const auto& c : cases) {
    JSONWriter w;
    w.Number(c.in);
    EXPECT_EQ(w.Take(), c.want);
  }
  JSONWriter w;
  // The largest uint64_t has no exact double, so a detour through double would round it to
  // 18446744073709551616 and fail here.
  w.BeginArray()
      .Int(std::numeric_limits<int64_t>::min())
      .Uint(std::numeric_limits<uint64_t>::max())
      .Write(static_cast<short>(-3))
      .Write(2.0f)
      .EndArray();
  EXPECT_EQ(w.Take(), "[-9223372036854775808,18446744073709551615,-3,2]");
}

TEST(JSONWriterTest, NonFiniteWrittenAsZeroAndReported) {
  JSONWriter w;
  w.BeginArray().Number(1.5).EndArray();
  EXPECT_FALSE(w.HadNonFinite());
  // Taking the finite document empties the writer, so the next array starts a new text.
  w.Take();
  w.BeginArray()
      .Number(std::nan(""))
      .Number(std::numeric_limits<double>::infinity())
      .Number(-std::numeric_limits<double>::infinity())
      .EndArray();
  // The flag has to be read before Take, which clears it along with the text.
  EXPECT_TRUE(w.HadNonFinite());
  EXPECT_EQ(w.Take(), "[0,0,0]");
  EXPECT_FALSE(w.HadNonFinite());
}

TEST(JSONWriterTest, OmitEmptyFields) {
  JSONWriter w(JSONStyle::Indent("  "));
  w.BeginObject();
  // The first field is dropped, so "t" must come out without a leading comma.
  w.Field("f", false, Omit::kEmpty).Field("t", true, Omit::kEmpty);
  w.Field("zero", 0, Omit::kEmpty).Field("real0", 0.0, Omit::kEmpty).Field("n", -2, Omit::kEmpty);
  w.Field("s", std::string(), Omit::kEmpty).Field("lit", "", Omit::kEmpty);
  w.Field("list", std::vector<std::string>{}, Omit::kEmpty);
  w.Field("map", std::map<std::string, int>{}, Omit::kEmpty);
  w.Field("absent", std::optional<int>{}, Omit::kEmpty);
  // An optional counts as empty only when it holds nothing; a held 0 or false is still written.
  w.Field("present0", std::optional<int>{0}, Omit::kEmpty);
  w.Field("presentFalse", std::optional<bool>{false}, Omit::kEmpty);
  w.Field("nullOpt", std::optional<bool>{});  // kept without omit: null
  w.Field("names", std::vector<std::string>{"b", "a"}, Omit::kEmpty);
  w.Field("sorted", std::map<std::string, std::string>{{"z", "1"}, {"a", "2"}}, Omit::kEmpty);
  // Without Omit::kEmpty an empty string is written as "".
  w.Field("empty", "");
  w.EndObject();
  EXPECT_EQ(w.Take(),
            "{\n"
            "  \"t\": true,\n"
            "  \"n\": -2,\n"
            "  \"present0\": 0,\n"
            "  \"presentFalse\": false,\n"
            "  \"nullOpt\": null,\n"
            "  \"names\": [\n"
            "    \"b\",\n"
            "    \"a\"\n"
            "  ],\n"
            "  \"sorted\": {\n"
            "    \"a\": \"2\",\n"
            "    \"z\": \"1\"\n"
            "  },\n"
            "  \"empty\": \"\"\n"
            "}");
}

TEST(JSONWriterTest, ParsedValues) {
  // Insertion order for ordered_json, sorted keys for json; numbers in the
  // shortest form whatever their text was; texts escaped as above.
  const char* text = R"({"z":1.0,"a":[1e2,-0.5,18446744073709551615,-7],"m":"<&>","e":{},"n":null})";
  JSONWriter w;
  // The number 1.0 comes out as 1 and 1e2 as 100, while 18446744073709551615 keeps all its digits.
  w.Value(nlohmann::ordered_json::parse(text));
  EXPECT_EQ(w.Take(),
            R"({"z":1,"a":[100,-0.5,18446744073709551615,-7],"m":"\u003c\u0026\u003e","e":{},"n":null})");
  w.Value(nlohmann::json::parse(text));
  EXPECT_EQ(w.Take(),
            R"({"a":[100,-0.5,18446744073709551615,-7],"e":{},"m":"\u003c\u0026\u003e","n":null,"z":1})");

  JSONWriter in(JSONStyle::Indent("  "));
  // A parsed value placed under a key carries on from the current depth: "k" sits at four spaces
  // and its elements at six.
  in.BeginObject().Key("v").Value(nlohmann::ordered_json::parse(R"({"k":[true,{}]})")).EndObject();
  EXPECT_EQ(in.Take(),
            "{\n  \"v\": {\n    \"k\": [\n      true,\n      {}\n    ]\n  }\n}");
}

}  // namespace
}  // namespace vantorel::core
