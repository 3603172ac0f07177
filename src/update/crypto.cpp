/*
 * Wraps one OpenSSL SHA-256 context: the constructor starts it, Add feeds it and Hex finishes it,
 * so no Add may follow Hex.
 */
#include "update/crypto.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace vantorel::update::internal {

struct Sha256::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) { EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr); }

// Defaulted here because unique_ptr needs the complete Ctx to delete it.
Sha256::~Sha256() = default;

void Sha256::Add(std::string_view piece) { EVP_DigestUpdate(ctx_->md, piece.data(), piece.size()); }

std::string Sha256::Hex() {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_->md, sum, &n);
  std::string out;
  out.reserve(n * 2);
  // Padding to two digits keeps leading zeros: byte 10 gives "0a".
  for (unsigned int i = 0; i < n; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", sum[i]);
  return out;
}

}  // namespace vantorel::update::internal
