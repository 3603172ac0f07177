/*
 * Round-trips small records through the JSON codec and checks the exact bytes and the decoded
 * values. The records and their field lists stand together in one unnamed namespace, where
 * argument-dependent lookup finds the lists from inside the codec's templates. Most tests parse a
 * text, decode its root into a record, and then compare fields, the reported problem or the text
 * written back. The last two tests use the parser and writer without a record.
 */
#include "core/json_record.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

struct Inner {
  std::string Name;
  int64_t Count = 0;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  int64_t ID = 0;
  std::string Kind;
  double Share = 0;
  bool On = true;  // a load default that a missing member keeps
  Time At;
  std::optional<int64_t> Rate;
  std::vector<std::string> Tags;
  std::map<std::string, std::string> Notes;
  Inner Sub;
  std::vector<Inner> Items;
  std::string Raw;
  bool operator==(const Outer&) const = default;
};

// RecordOf strips const, so this one template serves reading, which passes a mutable Inner, and
// writing, which passes a const one.
template <typename V, RecordOf<Inner> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("count", r.Count, Omit::kEmpty);
}

template <typename V, RecordOf<Outer> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("kind", r.Kind, Omit::kEmpty);
  v("share", r.Share);
  v("on", r.On);
  v("at", r.At);
  // Only an absent optional counts as empty here, so a present 0 is still written.
  v("rate", r.Rate, Omit::kEmpty);
  v("tags", r.Tags, Omit::kNullWhenEmpty);
  v("notes", r.Notes, Omit::kEmpty);
  v("sub", r.Sub);
  v("items", r.Items, Omit::kEmpty);
  // RawJSON holds a reference to r.Raw, so a read through this temporary lands in the record
  // itself.
  v("raw", RawJSON{r.Raw}, Omit::kEmpty);
}

// Each field of Outer gets a value unlike its load default, so a field lost in either direction
// makes the round trip compare unequal.
Outer full() {
  Outer o;
  o.ID = 7;
  o.Kind = "named";
  o.Share = 0.5;
  o.On = false;
  o.At = Time::FromUnix(1710532800);
  o.Rate = 0;
  o.Tags = {"a", "b"};
  o.Notes = {{"x", "1"}};
  o.Sub = {"s", 2};
  // Count 0 is omitted from the text; reading starts each element from a fresh Inner, so it comes
  // back as 0.
  o.Items = {{"i", 0}};
  o.Raw = R"({"b":1,"a":[true]})";
  return o;
}

JSONDoc parse(std::string_view text) {
  auto doc = ParseJSON(text);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : JSONDoc();
}

TEST(JSONRecordTest, OneFieldListWritesAndReadsBack) {
  const std::string full_text = ToJSON(full());
  EXPECT_EQ(full_text,
            R"({"id":7,"kind":"named","share":0.5,"on":false,"at":"2024-03-15T20:00:00Z","rate":0,)"
            R"("tags":["a","b"],"notes":{"x":"1"},"sub":{"name":"s","count":2},"items":[{"name":"i"}],)"
            R"("raw":{"b":1,"a":[true]}})");
  Outer back;
  ASSERT_TRUE(DecodeJSON(parse(full_text).Root(), back).has_value());
  EXPECT_EQ(back, full());

  // Empty members: left out, or null where the list says so; records stay.
  EXPECT_EQ(ToJSON(Outer{}),
            R"({"id":0,"share":0,"on":true,"at":"0001-01-01T00:00:00Z","tags":null,"sub":{"name":""}})");
}

TEST(JSONRecordTest, MissingAndNullKeepLoadDefaults) {
  Outer o;
  // The reader walks the field list and looks up each key, so "future" is never asked for.
  ASSERT_TRUE(DecodeJSON(parse(R"({"on":null,"id":3,"future":1,"sub":null,"tags":null})").Root(), o));
  EXPECT_TRUE(o.On);
  EXPECT_EQ(o.ID, 3);
  EXPECT_TRUE(o.Tags.empty());
  // The same record is decoded into again, so members missing from this text keep what the
  // previous read left.
  ASSERT_TRUE(DecodeJSON(parse(R"({"ON":false,"Id":4})").Root(), o, KeyCase::kFold));
  EXPECT_FALSE(o.On);
  EXPECT_EQ(o.ID, 4);
  // Exact keys ignore other spellings.
  ASSERT_TRUE(DecodeJSON(parse(R"({"ON":true})").Root(), o));
  EXPECT_FALSE(o.On);
}

TEST(JSONRecordTest, ProblemsSayWhereAndWhat) {
  struct Case {
    std::string text;
    std::string path;
    std::string key;
    bool element;
    JSONWant want;
    JSONKind got;
    bool out_of_range;
  };
  // Whole numbers parse as kUint unless negative, hence kUint for 2 but kInt for -1. The key is
  // the innermost member name: "tags[1]" gives "tags" with element true, while "items[0].name"
  // gives "name" with element false. 18446744073709551615 fits uint64_t but not int64_t, so it is
  // out of range rather than a wrong type.
  const std::vector<Case> cases = {
      {R"({"id":1.5})", "id", "id", false, JSONWant::kInt, JSONKind::kReal, false},
      {R"({"id":18446744073709551615})", "id", "id", false, JSONWant::kInt, JSONKind::kUint, true},
      {R"({"on":"yes"})", "on", "on", false, JSONWant::kBool, JSONKind::kText, false},
      {R"({"tags":["a",2]})", "tags[1]", "tags", true, JSONWant::kText, JSONKind::kUint, false},
      {R"({"tags":{}})", "tags", "tags", false, JSONWant::kList, JSONKind::kObject, false},
      {R"({"notes":{"x":true}})", "notes.x", "notes", true, JSONWant::kText, JSONKind::kBool, false},
      {R"({"sub":{"count":"2"}})", "sub.count", "count", false, JSONWant::kInt, JSONKind::kText, false},
      {R"({"items":[{},3]})", "items[1]", "items", true, JSONWant::kObject, JSONKind::kUint, false},
      {R"({"items":[{"name":-1}]})", "items[0].name", "name", false, JSONWant::kText, JSONKind::kInt, false},
      {R"({"at":5})", "at", "at", false, JSONWant::kTime, JSONKind::kUint, false},
      {R"([])", "", "", false, JSONWant::kObject, JSONKind::kList, false},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, since a failed read may leave it partly filled.
    Outer o;
    auto got = DecodeJSON(parse(c.text).Root(), o);
    ASSERT_FALSE(got.has_value()) << c.text;
    const JSONProblem& p = got.error();
    EXPECT_EQ(p.path, c.path) << c.text;
    EXPECT_EQ(p.key, c.key) << c.text;
    EXPECT_EQ(p.element, c.element) << c.text;
    EXPECT_EQ(p.want, c.want) << c.text;
    EXPECT_EQ(p.got, c.got) << c.text;
    EXPECT_EQ(p.out_of_range, c.out_of_range) << c.text;
  }
  Outer o;
  // The value has the right JSON type but is no time, so the problem carries the time parser's
  // error as its cause.
  auto bad_time = DecodeJSON(parse(R"({"at":"yesterday"})").Root(), o);
  ASSERT_FALSE(bad_time.has_value());
  EXPECT_TRUE(bad_time.error().cause.has_value());
}

struct Small {
  uint32_t ID = 0;
};

template <typename V, RecordOf<Small> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID, Omit::kEmpty);
}

TEST(JSONRecordTest, UnsignedIdsKeepTheir32Bits) {
  Small s;
  ASSERT_TRUE(DecodeJSON(parse(R"({"id":4294967295})").Root(), s));
  EXPECT_EQ(s.ID, 4294967295u);
  EXPECT_EQ(ToJSON(s), R"({"id":4294967295})");
  // One past the 32-bit maximum and one below zero: both are whole numbers, so they are reported
  // as out of range.
  for (std::string_view text : {R"({"id":4294967296})", R"({"id":-1})"}) {
    auto got = DecodeJSON(parse(text).Root(), s);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_TRUE(got.error().out_of_range) << text;
  }
  auto real = DecodeJSON(parse(R"({"id":1.5})").Root(), s);
  ASSERT_FALSE(real.has_value());
  EXPECT_EQ(real.error().want, JSONWant::kInt);
}

TEST(JSONRecordTest, KeepingWritesUnknownMembersAfterKnownOnes) {
  // The document needs a name here because the encoder reads its nodes again after decoding.
  auto doc = parse(R"({"Future":1,"SUB":{"extra":[1],"name":"old"},"id":2,"items":[{"name":"a","x":1}]})");
  Outer o;
  ASSERT_TRUE(DecodeJSON(doc.Root(), o, KeyCase::kFold));
  o.Sub.Name = "new";
  JSONWriter w;
  // With kFold, "SUB" matches "sub": its "extra" survives inside the record, and it is not copied
  // again as an unknown member. With exact keys both spellings would be written. List elements are
  // written without their original, so "x" is dropped.
  EncodeJSONKeeping(w, o, doc.Root(), KeyCase::kFold);
  EXPECT_EQ(w.Take(),
            R"({"id":2,"share":0,"on":true,"at":"0001-01-01T00:00:00Z","tags":null,)"
            R"("sub":{"name":"new","extra":[1]},"items":[{"name":"a"}],"Future":1})");
}

TEST(JSONRecordTest, ADuplicateKeyKeepsItsFirstPlaceAndLastValue) {
  auto doc = parse(R"({"b":1,"a":{"x":1,"x":[2]},"b":3,"c":4})");
  JSONWriter w;
  w.Value(doc.Root().Value());
  EXPECT_EQ(w.Take(), R"({"b":3,"a":{"x":[2]},"c":4})");

  // The same in an object of many members.
  std::string text = "{";
  std::string want = "{";
  for (int i = 0; i < 40; ++i) {
    // The comma is unconditional because the second "k7" always follows; the expected text instead
    // closes at i = 39 and has 99 in k7's first place.
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    want += "\"k" + std::to_string(i) + "\":" + (i == 7 ? "99" : std::to_string(i)) + (i < 39 ? "," : "}");
  }
  text += "\"k7\":99}";
  auto big = parse(text);
  // Take left the writer empty, so it can start a second document.
  w.Value(big.Root().Value());
  EXPECT_EQ(w.Take(), want);
}

TEST(JSONRecordTest, ParseErrorsAreErrors) {
  auto bad = ParseJSON("{\"a\":");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("[json.exception.parse_error.101] "));
  // Only the 12 characters of "parse error " are compared, leaving the position and detail that
  // follow unchecked.
  EXPECT_EQ(JSONMessageBody(bad.error().message()).substr(0, 12), "parse error ");
}

}  // namespace
}  // namespace vantorel::core
