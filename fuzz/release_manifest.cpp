// Fuzzes the check of release documents, the program's only proof that an
// update comes from its publisher. The release key is made afresh in each
// run, so no input can carry a genuine signature: every input read as a
// document must be refused. Each input is also signed as a manifest text:
// that document must pass the signature check (and, when accepted, give a
// complete manifest), while the same document with one byte of its
// manifest or signature changed, or signed with another key, must fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/utf8.h"
#include "testsupport/release_site.h"
#include "update/update.h"

namespace {

namespace update = vantorel::update;
using vantorel::testsupport::Base64;
using vantorel::testsupport::ReleaseKey;

constexpr std::string_view kUnsigned = "the release information isn't signed by Vantorel's key; not trusting it";

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.500s\n", what, std::string(detail).c_str());
  std::abort();
}

const ReleaseKey& key() {
  static const ReleaseKey k;
  return k;
}

const ReleaseKey& otherKey() {
  static const ReleaseKey k;
  return k;
}

// jsonString quotes valid UTF-8 as a JSON string.
std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string document(std::string_view manifest, std::string_view signature) {
  return fmt::format(R"({{"manifest":{},"signature":"{}"}})", jsonString(manifest), Base64(signature));
}

void mustRefuse(const char* what, const std::string& doc) {
  if (auto m = update::Verify(key().Raw(), doc); m) fail(what, doc);
}

void checkComplete(const update::Manifest& m, std::string_view text) {
  const bool file = !m.File.empty() && m.File.find_first_of("/\\") == std::string::npos;
  const bool zip = m.Zip.empty() || (m.Zip.find_first_of("/\\") == std::string::npos && m.ZipSHA256.size() == 64 &&
                                     m.ZipSize > 0);
  if (!file || m.SHA256.size() != 64 || m.Size <= 0 || !zip) fail("an incomplete manifest is accepted", text);
  if (!update::ParseVersion(m.Version)) fail("a manifest without a version is accepted", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  mustRefuse("a document not signed in this run verifies", std::string(input));

  // The input as the manifest of a document signed here.
  const std::string text = vantorel::core::utf8::ToValid(input);
  const std::string signature = key().Sign(text);
  const std::string signedDoc = document(text, signature);
  auto m = update::Verify(key().Raw(), signedDoc);
  if (!m && m.error().message() == kUnsigned) fail("a genuine signature is refused", text);
  if (m) checkComplete(*m, text);

  // One byte changed anywhere in the manifest or the signature, or
  // another key's signature: never accepted.
  uint64_t spot = 1469598103934665603ull;
  for (char c : input) spot = (spot ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  if (!text.empty()) {
    std::string changed = text;
    changed[spot % changed.size()] ^= static_cast<char>(1 + spot % 127);
    if (const std::string sent = vantorel::core::utf8::ToValid(changed); sent != text) {
      mustRefuse("a changed manifest verifies", document(sent, signature));
    }
    mustRefuse("a manifest with a byte more verifies", document(text + " ", signature));
    mustRefuse("a manifest cut short verifies", document(text.substr(0, text.size() - 1), signature));
  }
  std::string badSignature = signature;
  badSignature[spot % badSignature.size()] ^= static_cast<char>(1 << (spot % 8));
  mustRefuse("a changed signature verifies", document(text, badSignature));
  mustRefuse("another key's signature verifies", document(text, otherKey().Sign(text)));
  return 0;
}
