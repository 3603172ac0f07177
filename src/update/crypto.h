#ifndef VANTOREL_UPDATE_CRYPTO_H_
#define VANTOREL_UPDATE_CRYPTO_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The updater's use of OpenSSL's libcrypto, kept out of its public headers.
namespace vantorel::update::internal {

// DecodeBase64 reads standard base64 with its padding, strictly: no white
// space, no missing or misplaced "=". None when the text is not that.
std::optional<std::string> DecodeBase64(std::string_view text);

// Sha256 hashes bytes fed to it piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::string_view piece);
  // Hex ends the hash and gives it in lower-case hexadecimal.
  std::string Hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

}  // namespace vantorel::update::internal

#endif  // VANTOREL_UPDATE_CRYPTO_H_
