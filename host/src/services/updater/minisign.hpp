// Minisign signatures, verified with libsodium.
//
// A public key file is two lines: "untrusted comment: ..." and the base64 of
// "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature file is
// four lines: an untrusted comment; the base64 of the algorithm ("Ed": the
// Ed25519 signature of the file itself, "ED": of its BLAKE2b-512 hash), the
// key id and the 64-byte signature; "trusted comment: <text>"; and the base64
// of the global signature, the Ed25519 signature of the file signature
// followed by <text>. Only the trusted comment is covered by a signature.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/core/result.hpp"

namespace velomir::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

enum class SignatureAlgorithm { legacy, prehashed };

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Legacy signatures cover the whole file, so verifying one needs the whole
// file in memory; larger packages must use the pre-hashed form.
inline constexpr std::size_t kMaxLegacySignedBytes = 64u << 20;

// Both from the text of the files.
core::Result<PublicKey> parse_public_key(std::string_view file_text);
core::Result<Signature> parse_signature(std::string_view file_text);

// The build setting holds the public key file's text in base64.
core::Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file);

// Checks a file's signature while its bytes stream past, so the file itself
// never has to be held (except for legacy signatures, up to
// kMaxLegacySignedBytes). The key id and the trusted comment's signature are
// checked before any byte is read.
class StreamVerifier {
 public:
  static core::Result<StreamVerifier> start(const PublicKey& key, const Signature& signature);

  // False once the data is more than a legacy signature can cover.
  bool update(std::span<const std::uint8_t> bytes);
  core::Result<core::Unit> finish();

 private:
  StreamVerifier(const PublicKey& key, const Signature& signature);

  PublicKey key_;
  Signature signature_;
  crypto_generichash_state hash_{};
  std::vector<std::uint8_t> whole_;  // legacy only
  bool too_large_ = false;
};

// Whitespace-separated "name:value" fields of a trusted comment; empty if absent.
std::string trusted_field(std::string_view comment, std::string_view name);

// Initialises libsodium once; false if it cannot be used.
bool sodium_ready();

// Base64 helpers shared by the signing tool.
std::string to_base64(std::span<const std::uint8_t> bytes);
bool from_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace velomir::updater
