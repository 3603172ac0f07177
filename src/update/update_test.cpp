/*
 * Pins how version numbers, release keys and signed documents are read and, above all, refused.
 * Most tests walk a table of inputs through ParseVersion, ParsePublicKey or Verify and compare the
 * fields or the error text. Keys come from ReleaseKey, and documents are built in memory with
 * SignedDocument or by hand. Most messages are compared whole, so a change of wording in the
 * update code must be made here too.
 */
#include "update/update.h"

#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/release_site.h"

namespace vantorel::update {
namespace {

using testsupport::Base64;
using testsupport::ReleaseKey;
using testsupport::SignedDocument;

// The rows fill these members by position, so their order must match the columns of the table.
struct VersionCase {
  const char* text;
  int64_t major, minor, patch;
  const char* pre;
  int64_t test;
};

TEST(ParseVersionTest, ReadsReleasesTestAndDevelopmentBuilds) {
  // Besides the plain forms, the rows cover white space around the text, leading zeros, an empty
  // suffix after the dash, and a test build that also carries a "+" part.
  const VersionCase cases[] = {
      {"1.4.0", 1, 4, 0, "", 0},
      {"v1.4.0", 1, 4, 0, "", 0},
      {" 1.4.0\n", 1, 4, 0, "", 0},
      {"01.02.003", 1, 2, 3, "", 0},
      {"1.4.0-test.3", 1, 4, 0, "test", 3},
      {"1.4.0-test.2+abc", 1, 4, 0, "test", 2},
      {"1.4.0-beta", 1, 4, 0, "dev", 0},
      {"1.4.0-", 1, 4, 0, "dev", 0},
      {"1.4.0+build7", 1, 4, 0, "dev", 0},
      {"1.4.0-dev", 1, 4, 0, "dev", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ParseVersion(c.text);
    // An ASSERT leaves the whole test at the first row that fails, which keeps the lines below
    // from reading a result that holds no value.
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(v->Major, c.major);
    EXPECT_EQ(v->Minor, c.minor);
    EXPECT_EQ(v->Patch, c.patch);
    EXPECT_EQ(v->Pre, c.pre);
    EXPECT_EQ(v->TestNum, c.test);
  }
}

TEST(ParseVersionTest, RefusesWhatIsNoVersionQuotingIt) {
  // The quoted text is what was left when parsing gave up, not always the input.
  // "1.4.0-test.x+abc" has lost its "+abc" but keeps its suffix, since the test number is read
  // before the dash is cut.
  const std::pair<const char*, const char*> cases[] = {
      {"1.4", R"(not a version number: "1.4")"},
      {"1.4.0.1", R"(not a version number: "1.4.0.1")"},
      {"1.-4.0", R"(not a version number: "1.")"},  // the dash starts the suffix
      {"1.+4.0", R"(not a version number: "1.")"},
      {"1.4.0-test.0", R"(not a version number: "1.4.0-test.0")"},
      {"1.4.0-test.x+abc", R"(not a version number: "1.4.0-test.x")"},
      {"dev", R"(not a version number: "dev")"},
      {"", R"(not a version number: "")"},
  };
  for (const auto& [text, want] : cases) {
    auto v = ParseVersion(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().message(), want);
  }
}

TEST(VersionTest, NewerOrdersNumbersThenKinds) {
  // A mistyped version makes value() throw and fails the test.
  auto v = [](const char* s) { return ParseVersion(s).value(); };
  // Each is newer than the next.
  const char* order[] = {"2.0.0", "1.99.99", "1.4.1-dev", "1.4.0", "1.4.0-test.9", "1.4.0-test.2", "1.4.0-dev"};
  // Stops one short of the end because each step also reads the next entry.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_TRUE(v(order[i]).Newer(v(order[i + 1]))) << order[i] << " > " << order[i + 1];
    // The reverse must be false too, or a comparison that always said yes would pass.
    EXPECT_FALSE(v(order[i + 1]).Newer(v(order[i]))) << order[i + 1] << " !> " << order[i];
  }
  // Equal versions: neither is newer.
  for (const char* s : {"1.4.0", "1.4.0-dev", "1.4.0-test.2"}) EXPECT_FALSE(v(s).Newer(v(s))) << s;
  // The suffix text isn't kept, so two development builds of the same numbers tie whatever they
  // are called.
  EXPECT_FALSE(v("1.4.0-beta").Newer(v("1.4.0+build7")));
  EXPECT_TRUE(v("1.4.0-dev").Dev());
  EXPECT_FALSE(v("1.4.0-test.1").Dev());
}

TEST(ParsePublicKeyTest, TakesOnlyTheTextFormOfA32ByteKey) {
  ReleaseKey key;
  auto parsed = ParsePublicKey("  " + key.Text() + "\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, key.Raw());

  // The fourth text has lost one character, so its length is no longer a multiple of four. The
  // space in the last one sits behind the prefix, where trimming the ends doesn't reach it.
  const std::string bad[] = {
      Base64(key.Raw()),                                         // no prefix
      "vantorel-update-public:" + Base64(key.Raw().substr(1)),   // 31 bytes
      "vantorel-update-public:" + Base64(key.Raw() + "x"),       // 33 bytes
      "vantorel-update-public:" + Base64(key.Raw()).substr(1),   // not base64
      "vantorel-update-public: " + Base64(key.Raw()),            // space inside
  };
  for (const std::string& text : bad) {
    auto r = ParsePublicKey(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message(), "not a Vantorel update public key");
  }
  // White space alone counts as no key, which has another message than a malformed one.
  for (const char* empty : {"", " \n"}) {
    EXPECT_EQ(ParsePublicKey(empty).error().message(), kNoReleaseKey);
  }
}

// Builds a manifest that passes every check unless an argument spoils it. `extra` goes in straight
// after the size, so it must start with its own comma. The default hash views a temporary string
// that lives until the calling expression ends, long enough for format to copy it.
std::string manifestText(std::string_view file = "vantorel", std::string_view sha = std::string(64, 'a'),
                         std::string_view extra = "") {
  return fmt::format(
      R"({{"version":"1.5.0","file":"{}","sha256":"{}","size":10{},"notes":"Fixed X.","date":"2026-12-01T10:00:00Z"}})",
      file, sha, extra);
}

TEST(VerifyTest, GivesTheManifestOfAGenuineDocument) {
  ReleaseKey key;
  // Capital digits in the archive's hash show that upper case is accepted.
  const std::string zip = fmt::format(R"(,"zip":"vantorel.zip","zipSha256":"{}","zipSize":20)", std::string(64, 'B'));
  auto m = Verify(key.Raw(), SignedDocument(key, manifestText("vantorel", std::string(64, 'a'), zip)));
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->Version, "1.5.0");
  EXPECT_EQ(m->File, "vantorel");
  EXPECT_EQ(m->Size, 10);
  EXPECT_EQ(m->Zip, "vantorel.zip");
  EXPECT_EQ(m->ZipSize, 20);
  EXPECT_EQ(m->Notes, "Fixed X.");
  // The same moment as the manifest's date: 1796083200 is midnight UTC on 1 December 2026, and ten
  // hours add 36000 seconds.
  EXPECT_EQ(m->Date, core::Time::FromUnix(1796119200));
}

TEST(VerifyTest, RefusesDocumentsItCannotTrust) {
  ReleaseKey key, other;
  const std::string manifest = manifestText();
  // Signs the untouched text, so this signature no longer fits once the copy below is changed.
  const std::string sig = Base64(key.Sign(manifest));
  // One byte changed after signing, still good JSON.
  std::string changed = manifest;
  // Turns the version into "2.5.0". The JSON stays well formed, so the signature is what has to
  // catch it.
  changed[changed.find("1.5.0")] = '2';
  // Pairs any manifest with any signature, which SignedDocument can't do because it signs what it
  // is given.
  auto doc = [](std::string_view m, std::string_view s) {
    return fmt::format(R"({{"manifest":{},"signature":"{}"}})", testsupport::JSONText(m), s);
  };
  const std::string kNotSigned = "the release information isn't signed by Vantorel's key; not trusting it";
  const std::string kIncomplete = "the release information is incomplete";
  // The empty hash would be refused as well, but the version is checked first and so gives the
  // message.
  const std::string badVersion = R"({"version":"1.5","file":"v","sha256":"","size":1})";
  // Fails while the manifest is decoded, before its empty hash is looked at, because "yesterday"
  // can't be read as a time.
  const std::string noDate = R"({"version":"1.5.0","file":"v","sha256":"","size":1,"date":"yesterday"})";
  // The cut signature is still good base64, 63 bytes in 84 characters, so its length is what
  // fails. The backslash is escaped twice, for C++ and for JSON, and reaches Verify as a single
  // one.
  const struct {
    const char* what;
    std::string key, document, want;
  } cases[] = {
      {"no key", "", SignedDocument(key, manifest), std::string(kNoReleaseKey)},
      {"changed manifest", key.Raw(), doc(changed, sig), kNotSigned},
      {"another key", other.Raw(), SignedDocument(key, manifest), kNotSigned},
      {"signature not base64", key.Raw(), doc(manifest, "!!"), kNotSigned},
      {"signature cut", key.Raw(), doc(manifest, Base64(key.Sign(manifest).substr(0, 63))), kNotSigned},
      {"file in a folder", key.Raw(), SignedDocument(key, manifestText("bin/vantorel")), kIncomplete},
      {"file with a backslash", key.Raw(), SignedDocument(key, manifestText("bin\\\\vantorel")), kIncomplete},
      {"short hash", key.Raw(), SignedDocument(key, manifestText("vantorel", std::string(63, 'a'))), kIncomplete},
      {"archive hash of 63", key.Raw(),
       SignedDocument(key, manifestText("vantorel", std::string(64, 'a'),
                                        fmt::format(R"(,"zip":"v.zip","zipSha256":"{}","zipSize":5)",
                                                    std::string(63, 'a')))),
       kIncomplete},
      {"archive without size", key.Raw(),
       SignedDocument(key, manifestText("vantorel", std::string(64, 'a'),
                                        fmt::format(R"(,"zip":"v.zip","zipSha256":"{}")", std::string(64, 'a')))),
       kIncomplete},
      {"bad version", key.Raw(), SignedDocument(key, badVersion), R"(not a version number: "1.5")"},
  };
  for (const auto& c : cases) {
    auto m = Verify(c.key, c.document);
    ASSERT_FALSE(m.has_value()) << c.what;
    EXPECT_EQ(m.error().message(), c.want) << c.what;
  }
  // Damaged documents and manifests name the cause.
  for (const std::string& d : {std::string("{\"manifest\":"), SignedDocument(key, "{"), SignedDocument(key, noDate)}) {
    // The first text breaks off in the outer JSON. The other two are properly signed, so they pass
    // the signature check and fail when the manifest itself is read.
    auto m = Verify(key.Raw(), d);
    ASSERT_FALSE(m.has_value()) << d;
    EXPECT_THAT(m.error().message(), ::testing::StartsWith("the release information is damaged: ")) << d;
  }
}

}  // namespace
}  // namespace vantorel::update
