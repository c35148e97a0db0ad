#pragma once

// Signatures of published update archives: Ed25519 (libsodium, in its pre-hashed form so that
// an archive is read as a stream) over a fixed context, the archive's published file name in
// lower case and its bytes, so that a signature made for one archive is never taken for
// another's. Keys and signatures travel as base64 texts.

#include <filesystem>
#include <string>
#include <string_view>

namespace tessary {

struct SigningKeys {
  std::string public_key;  // 32 bytes: the installation's [Upgrader] TrustedKey
  std::string secret_key;  // 64 bytes: kept by the publisher
};

// A new key pair.
SigningKeys GenerateSigningKeys();

// The public key that belongs to a secret key. Raises Exception when the text is not one.
std::string PublicKeyOf(std::string_view secret_key);

// Raises Exception saying what is wrong when text is not a public key.
void CheckPublicKey(std::string_view text);

// The signature of the archive file, published under published_name (only its last part, in
// lower case, counts: "updates\sorv07s.so.zip" and "Sorv07S.so.zip" sign alike). Raises
// Exception when the key is not a secret key or the file cannot be read.
std::string SignArchive(const std::filesystem::path& archive, std::string_view published_name,
                        std::string_view secret_key);

// Whether signature (a text as SignArchive makes it; blanks around it ignored) is the one of the
// archive file, published under published_name, made with the secret key of public_key. Raises
// Exception when the key or the signature is no such text or the file cannot be read. The file
// is opened once, without following a symbolic link.
bool VerifyArchive(const std::filesystem::path& archive, std::string_view published_name,
                   std::string_view signature, std::string_view public_key);

}  // namespace tessary
