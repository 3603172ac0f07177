/*
 * Decides whether a release document is genuine and how two version numbers compare. Verify
 * unpacks the outer JSON, checks the signature over the manifest's text, and reads the manifest
 * itself after that has passed. ParsePublicKey turns a key's text form into the raw bytes Verify
 * expects, and ParseVersion gives the values that Version::Newer orders. Failures come back as
 * results with a message, and nothing is kept between calls.
 */
#include "update/update.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "update/crypto.h"

#ifndef VANTOREL_RELEASE_KEY
// A build that sets this must give a quoted string literal, because PublicKey joins "\n" to it at
// compile time.
#define VANTOREL_RELEASE_KEY ""
#endif
#ifndef VANTOREL_RELEASE_SITE
#define VANTOREL_RELEASE_SITE ""
#endif

namespace vantorel::update {

namespace {

// The colon is part of the prefix and the base64 text must follow at once; a space between them
// makes the key unreadable.
constexpr std::string_view kKeyPrefix = "vantorel-update-public:";
constexpr std::string_view kNotSigned = "the release information isn't signed by Vantorel's key; not trusting it";
constexpr std::string_view kIncomplete = "the release information is incomplete";

// problemText words a field that did not fit its type.
std::string problemText(const core::JSONProblem& p) {
  // A cause carries its own message, which is more exact than naming the wanted type.
  if (p.cause) return fmt::format("field {}: {}", core::Quote(p.key), p.cause->message());
  const char* want = "a value";
  switch (p.want) {
    case core::JSONWant::kBool:
      want = "true or false";
      break;
    case core::JSONWant::kInt:
      want = "an integer";
      break;
    case core::JSONWant::kNumber:
      want = "a number";
      break;
    case core::JSONWant::kText:
      want = "a string";
      break;
    case core::JSONWant::kTime:
      want = "a time";
      break;
    case core::JSONWant::kList:
      want = "a list";
      break;
    case core::JSONWant::kObject:
      want = "an object";
      break;
  }
  if (p.key.empty()) return fmt::format("want {}", want);
  return fmt::format("field {}: want {}", core::Quote(p.key), want);
}

// decodeRecord reads a JSON text into a record, wording any failure as
// "the release information is damaged: <why>".
template <typename R>
core::Result<R> decodeRecord(std::string_view text) {
  auto doc = core::ParseJSON(text);
  if (!doc)
    return core::Fail(
        fmt::format("the release information is damaged: {}", core::JSONMessageBody(doc.error().message())));
  // Members the JSON leaves out keep their defaults: a missing zipSize stays 0, and Verify then
  // refuses the archive as incomplete.
  R r;
  if (auto read = core::DecodeJSON(doc->Root(), r); !read) {
    return core::Fail(fmt::format("the release information is damaged: {}", problemText(read.error())));
  }
  return r;
}

bool verifyEd25519(std::string_view key, std::string_view signature, std::string_view message) {
  // An Ed25519 public key has 32 bytes and a signature 64; other lengths end here, before OpenSSL
  // is called.
  if (key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) return false;
  // Pure Ed25519: no digest of our own, the whole message is signed.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // 1 alone means a valid signature. OpenSSL may also return 0 or a negative number, and a
  // negative one would count as true without the comparison.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Both separators count on every system, so "bin/vantorel" and "bin\vantorel" are refused alike.
bool hasSlash(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

// wholeNumber reads a text of decimal digits alone (leading zeros
// allowed), within 64 bits.
std::optional<int64_t> wholeNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    // Turns away signs and spaces before ParseInt sees them, so "+4" is no number here.
    if (c < '0' || c > '9') return std::nullopt;
  }
  auto n = core::ParseInt(s);
  if (!n) return std::nullopt;
  return *n;
}

// Ranks the kinds of build at equal numbers: development 0, test 1, release 2.
int preRank(const Version& v) {
  if (v.Pre == "dev") return 0;
  if (v.Pre == "test") return 1;
  return 2;
}

}  // namespace

// Checks the alphabet and padding itself, because EVP_DecodeBlock skips white space around the
// text and counts padding as zero bytes.
std::optional<std::string> internal::DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // In "TQ==" the signs stand at 2 and 3 of 4 and pass. In "TQ=A" the letter after a padding
    // sign is refused below.
    if (c == '=') {
      // Padding only closes the text: one or two at its very end.
      if (i + 2 < text.size()) return std::nullopt;
      ++pad;
    } else if (!alpha || pad > 0) {
      return std::nullopt;
    }
  }
  if (pad > 2) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // Each group of four decodes to three bytes, padding included. "TWE=" gives 3, less 1 for its
  // sign, which leaves the two bytes "Ma".
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

core::Result<std::string> ParsePublicKey(std::string_view text) {
  text = core::TrimSpace(text);
  // An absent key gets its own message, apart from a malformed one.
  if (text.empty()) return core::Fail(std::string(kNoReleaseKey));
  if (!core::HasPrefix(text, kKeyPrefix)) return core::Fail("not a Vantorel update public key");
  auto key = internal::DecodeBase64(text.substr(kKeyPrefix.size()));
  // The decoded length has to be checked, since 31, 32 and 33 bytes all take 44 base64 characters.
  if (!key || key->size() != 32) return core::Fail("not a Vantorel update public key");
  return *key;
}

std::optional<std::string> PublicKey() {
  auto key = ParsePublicKey(VANTOREL_RELEASE_KEY "\n");
  if (!key) return std::nullopt;
  return *key;
}

std::string_view ReleaseSite() {
  // The view points into a string literal, so callers may keep it for the life of the program.
  std::string_view site = VANTOREL_RELEASE_SITE;
  while (core::HasSuffix(site, "/")) site.remove_suffix(1);
  return site;
}

core::Result<Manifest> Verify(std::string_view key, std::string_view document) {
  if (key.empty()) return core::Fail(std::string(kNoReleaseKey));
  auto doc = decodeRecord<Signed>(document);
  if (!doc) return core::Fail(doc.error());
  auto signature = internal::DecodeBase64(doc->Signature);
  // The signature covers the manifest string as decoded from the outer JSON; formatting it anew
  // would change the bytes and break the match. Unreadable base64 gets the same message as a wrong
  // signature.
  if (!signature || !verifyEd25519(key, *signature, doc->Manifest)) return core::Fail(std::string(kNotSigned));
  auto m = decodeRecord<Manifest>(doc->Manifest);
  if (!m) return core::Fail(m.error());
  // The parsed value is dropped and the manifest keeps its text, but callers can rely on that text
  // parsing.
  if (auto v = ParseVersion(m->Version); !v) return core::Fail(v.error());
  if (m->File.empty() || hasSlash(m->File) || m->SHA256.size() != 64 || m->Size <= 0) {
    return core::Fail(std::string(kIncomplete));
  }
  // The archive is optional: with no name, its hash and size aren't looked at.
  if (!m->Zip.empty() && (hasSlash(m->Zip) || m->ZipSHA256.size() != 64 || m->ZipSize <= 0)) {
    return core::Fail(std::string(kIncomplete));
  }
  return m;
}

core::Result<Version> ParseVersion(std::string_view text) {
  std::string_view s = core::TrimSpace(text);
  if (core::HasPrefix(s, "v")) s.remove_prefix(1);
  Version v;
  // Cut first, so that a suffix before the "+" still decides. "1.4.0-test.2+abc" becomes "dev"
  // here, and then "test" with number 2 below.
  if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
    s = s.substr(0, plus);
    v.Pre = "dev";
  }
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    const std::string_view suffix = s.substr(dash + 1);
    if (core::HasPrefix(suffix, "test.")) {
      const auto n = wholeNumber(suffix.substr(5));
      if (!n || *n < 1) return core::Fail(fmt::format("not a version number: {}", core::Quote(s)));
      v.Pre = "test";
      v.TestNum = *n;
    } else {
      // Any other suffix lands here, even the empty one of "1.4.0-".
      v.Pre = "dev";
    }
    s = s.substr(0, dash);
  }
  const auto parts = core::Split(s, ".");
  // These stay empty unless there are exactly three parts, so the single test below catches a
  // wrong count as well as a bad number.
  std::optional<int64_t> nums[3];
  if (parts.size() == 3) {
    for (size_t i = 0; i < 3; ++i) nums[i] = wholeNumber(parts[i]);
  }
  if (!nums[0] || !nums[1] || !nums[2]) return core::Fail(fmt::format("not a version number: {}", core::Quote(s)));
  v.Major = *nums[0];
  v.Minor = *nums[1];
  v.Patch = *nums[2];
  return v;
}

bool Version::Newer(const Version& o) const {
  if (Major != o.Major) return Major > o.Major;
  if (Minor != o.Minor) return Minor > o.Minor;
  if (Patch != o.Patch) return Patch > o.Patch;
  if (preRank(*this) != preRank(o)) return preRank(*this) > preRank(o);
  // Test builds alone are ordered further. Two development builds of equal numbers are a tie, so
  // neither is newer.
  return Pre == "test" && o.Pre == "test" && TestNum > o.TestNum;
}

}  // namespace vantorel::update
