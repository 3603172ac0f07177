#ifndef VANTOREL_UPDATE_UPDATE_H_
#define VANTOREL_UPDATE_UPDATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_record.h"
#include "core/time.h"

// What the program trusts about a release of itself: the signed release
// document the release site serves, the manifest inside it, the release
// key that proves who published it, and version numbers with their order.
// Everything here is a pure function of its arguments.
namespace vantorel::update {

// Signed is the release document: the manifest as JSON text, and the
// Ed25519 signature of exactly that text's bytes in standard base64.
struct Signed {
  std::string Manifest;   // "manifest"
  std::string Signature;  // "signature"
};

// Manifest is one release as the signed release feed describes it. The
// files it names lie beside the release document on the release site.
struct Manifest {
  std::string Version;    // "version", in the form ParseVersion reads
  std::string File;       // "file": the executable's file name
  std::string SHA256;     // "sha256": 64 hexadecimal digits, any case
  int64_t Size = 0;       // "size": the executable's length, above 0
  std::string Zip;        // "zip", omitted when empty: an archive to install from instead
  std::string ZipSHA256;  // "zipSha256", omitted when empty
  int64_t ZipSize = 0;    // "zipSize", omitted when 0
  std::string Notes;      // "notes": the release notes, plain text
  core::Time Date;        // "date": when the release was made
  bool operator==(const Manifest&) const = default;
};

template <typename V, core::RecordOf<Signed> R>
void JSONFields(V& v, R& r) {
  v("manifest", r.Manifest);
  v("signature", r.Signature);
}

template <typename V, core::RecordOf<Manifest> R>
void JSONFields(V& v, R& r) {
  v("version", r.Version);
  v("file", r.File);
  v("sha256", r.SHA256);
  v("size", r.Size);
  v("zip", r.Zip, core::Omit::kEmpty);
  v("zipSha256", r.ZipSHA256, core::Omit::kEmpty);
  v("zipSize", r.ZipSize, core::Omit::kEmpty);
  v("notes", r.Notes);
  v("date", r.Date);
}

// Version is one parsed version number.
struct Version {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Patch = 0;
  // The kind of build: "" a release, "test" a test build, "dev" a
  // development build.
  std::string Pre;
  int64_t TestNum = 0;  // a test build's number (1 or more); else 0

  // Newer reports whether this version is strictly newer than o: by the
  // numbers, then release over test over development build, then (two
  // test builds) by the test number.
  bool Newer(const Version& o) const;
  bool Dev() const { return Pre == "dev"; }
};

// The message of every check made without a release key.
inline constexpr std::string_view kNoReleaseKey = "this build can't check for updates (no release key)";

// ParsePublicKey reads a release key's text form, "vantorel-update-public:"
// followed by the 32-byte key in standard base64, white space allowed
// around it; it gives the raw key.
core::Result<std::string> ParsePublicKey(std::string_view text);

// PublicKey is the key built into the program (set when it is built),
// parsed; none when the build has none or it does not parse.
std::optional<std::string> PublicKey();

// ReleaseSite is the release site set when the program is built: scheme,
// host and the root of this system's feed, without a trailing "/"; the
// default addresses of the release documents are joined to it. Empty when
// the build sets none.
std::string_view ReleaseSite();

// Verify checks a release document against the raw release key (empty:
// none) and gives its manifest when the document is genuine and complete.
// Callers read at most 1 MiB of document.
core::Result<Manifest> Verify(std::string_view key, std::string_view document);

// ParseVersion reads "1.4.0", "v1.4.0", "1.4.0-test.3" (test build 3) or
// "1.4.0-<anything>" and "1.4.0+<anything>" (development builds).
core::Result<Version> ParseVersion(std::string_view text);

}  // namespace vantorel::update

#endif  // VANTOREL_UPDATE_UPDATE_H_
