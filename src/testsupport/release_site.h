#ifndef VANTOREL_TESTSUPPORT_RELEASE_SITE_H_
#define VANTOREL_TESTSUPPORT_RELEASE_SITE_H_

// Builders for the updater's tests: a release key pair made fresh in each
// test (no private key is ever kept), signed release documents, and zip
// archives. Header-only, used by the update package's tests alone, which
// link OpenSSL's libcrypto and libzip through that package.

#include <openssl/evp.h>
#include <zip.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vantorel::testsupport {

inline std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string Sha256Hex(std::string_view bytes) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), sum, &n, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += fmt::format("{:02x}", sum[i]);
  return out;
}

// ReleaseKey is an Ed25519 key pair made with OpenSSL.
class ReleaseKey {
 public:
  ReleaseKey() {
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                               EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1) {
      throw std::runtime_error("no Ed25519 key");
    }
    key_.reset(made);
  }

  // Raw is the 32-byte public key.
  std::string Raw() const {
    std::string out(32, '\0');
    size_t n = out.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()), &n);
    out.resize(n);
    return out;
  }

  // Text is the public key's text form.
  std::string Text() const { return "vantorel-update-public:" + Base64(Raw()); }

  std::string Sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    sig.resize(n);
    return sig;
  }

 private:
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
};

// JSONText quotes a text as a JSON string (the characters a manifest
// holds: printable ASCII and line ends).
inline std::string JSONText(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// SignedDocument is a release document carrying the manifest text, signed
// with the key.
inline std::string SignedDocument(const ReleaseKey& key, std::string_view manifest) {
  return fmt::format(R"({{"manifest":{},"signature":"{}"}})", JSONText(manifest), Base64(key.Sign(manifest)));
}

// ZipBytes builds a zip archive of the entries (name, content) in order; a
// name ending in "/" is a folder entry.
inline std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &ze);
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &ze);
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  zip_close(za);
  std::string bytes;
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  bytes.resize(static_cast<size_t>(size));
  zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&ze);
  return bytes;
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_RELEASE_SITE_H_
