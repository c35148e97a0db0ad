/*
 * Signs and verifies update archives with libsodium's multi-part Ed25519 API, carrying keys and
 * signatures as standard base64 text. Digest is shared by SignArchive and VerifyArchive: both feed
 * the same context line, then the last component of the published name in lower case plus a
 * newline, then the archive bytes. A signature therefore holds only for the same bytes under the
 * same name. GenerateSigningKeys, PublicKeyOf, SignArchive and VerifyArchive call InitSodium
 * first. Key and signature texts are decoded and size-checked before any file is opened, so
 * malformed input raises Exception without touching the archive.
 */
#include "update/signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// Fed into every digest ahead of the name, so any change to this text makes every published
// signature fail to verify.
constexpr std::string_view kContext = "Tessary module update\n";

void InitSodium() {
  // sodium_init returns 0 the first time and 1 when already started, so calling this on every
  // entry is harmless; only a negative result means failure.
  if (sodium_init() < 0) throw Exception("the signature library (libsodium) could not start");
}

std::string ToBase64(const unsigned char* bytes, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The bytes of a base64 text of exactly size bytes; raises Exception naming what for otherwise.
std::vector<unsigned char> FromBase64(std::string_view text, size_t size, std::string_view what) {
  const std::string trimmed = Trim(text);
  // Base64 never decodes to more bytes than it has characters, so this buffer always fits the
  // result.
  std::vector<unsigned char> bytes(trimmed.size() + 1);
  size_t length = 0;
  const char* end = nullptr;
  // Blanks inside the text are skipped; since an end pointer is passed, decoding stops at the
  // first invalid character instead of failing, so the end check is what rejects trailing junk
  // such as "not base64!". Empty text is refused here too.
  if (trimmed.empty() ||
      sodium_base642bin(bytes.data(), bytes.size(), trimmed.data(), trimmed.size(), " \t\r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != trimmed.data() + trimmed.size()) {
    throw Exception("not " + std::string(what) + ": not a base64 text");
  }
  // E.g. a public key given as a signature decodes to 32 bytes and raises "it holds 32 bytes, not
  // 64".
  if (length != size) {
    throw Exception("not " + std::string(what) + ": it holds " + std::to_string(length) +
                    " bytes, not " + std::to_string(size));
  }
  bytes.resize(size);
  return bytes;
}

std::string PublishedName(std::string_view name) {
  // Both separators count, so "updates\SORV07S.SO.ZIP" and "Sorv07S.so.zip" both reduce to
  // "sorv07s.so.zip".
  const size_t slash = name.find_last_of("\\/");
  return LowerCase(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Feeds the context, the name and the file's bytes to state.
void Digest(crypto_sign_state& state, const std::filesystem::path& archive,
            std::string_view published_name) {
  const std::string head = std::string(kContext) + PublishedName(published_name) + "\n";
  crypto_sign_init(&state);
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(head.data()), head.size());
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, which surfaces
  // as an Exception below.
  const int fd = ::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw Exception("cannot read " + archive.string() + ": " + std::strerror(errno));
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved because close can overwrite it before the message is built.
      const int code = errno;
      ::close(fd);
      throw Exception("cannot read " + archive.string() + ": " + std::strerror(code));
    }
    if (n == 0) break;
    crypto_sign_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
}

}  // namespace

SigningKeys GenerateSigningKeys() {
  InitSodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  SigningKeys keys{ToBase64(pk, sizeof pk), ToBase64(sk, sizeof sk)};
  // Wipes the raw secret bytes; only the base64 copy in keys outlives this call.
  sodium_memzero(sk, sizeof sk);
  return keys;
}

std::string PublicKeyOf(std::string_view secret_key) {
  InitSodium();
  std::vector<unsigned char> sk =
      FromBase64(secret_key, crypto_sign_SECRETKEYBYTES, "a secret key");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // A libsodium Ed25519 secret key carries its public key in its second half, and this call copies
  // it out.
  crypto_sign_ed25519_sk_to_pk(pk, sk.data());
  sodium_memzero(sk.data(), sk.size());
  return ToBase64(pk, sizeof pk);
}

void CheckPublicKey(std::string_view text) {
  // Only the decoding and the length of 32 are checked; the decoded bytes are discarded.
  FromBase64(text, crypto_sign_PUBLICKEYBYTES, "a public key");
}

std::string SignArchive(const std::filesystem::path& archive, std::string_view published_name,
                        std::string_view secret_key) {
  InitSodium();
  std::vector<unsigned char> sk =
      FromBase64(secret_key, crypto_sign_SECRETKEYBYTES, "a secret key");
  crypto_sign_state state;
  Digest(state, archive, published_name);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, sk.data());
  // The decoded secret is wiped once the signature is made.
  sodium_memzero(sk.data(), sk.size());
  return ToBase64(signature, sizeof signature);
}

bool VerifyArchive(const std::filesystem::path& archive, std::string_view published_name,
                   std::string_view signature, std::string_view public_key) {
  InitSodium();
  const std::vector<unsigned char> pk =
      FromBase64(public_key, crypto_sign_PUBLICKEYBYTES, "a public key");
  std::vector<unsigned char> sig = FromBase64(signature, crypto_sign_BYTES, "a signature");
  crypto_sign_state state;
  Digest(state, archive, published_name);
  // A mismatch yields false, not an exception; exceptions come only from malformed texts or an
  // unreadable file.
  return crypto_sign_final_verify(&state, sig.data(), pk.data()) == 0;
}

}  // namespace tessary
