/*
 * Reads minisign public keys and signature files with libsodium and checks packages against them.
 * Call `StreamVerifier::start` first: it checks the key id and the global signature over the
 * signature bytes followed by the trusted comment. Then feed the package through `update` in
 * chunks and call `finish` once. Prehashed ("ED") signatures hash the bytes as they arrive with
 * crypto_generichash at its largest digest. Legacy ("Ed") signatures keep the whole package in
 * memory up to kMaxLegacySignedBytes.
 */
#include "services/updater/minisign.hpp"

#include <algorithm>
#include <cstring>

namespace velomir::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// The upper bound on each line, so an oversized file is refused without collecting long lines.
constexpr std::size_t kMaxLine = 8192;

// The lines of a key or signature file: "\n" or "\r\n" endings, one final
// line ending optional, nothing after it.
bool split_lines(std::string_view text, std::size_t count, std::vector<std::string_view>& lines) {
  lines.clear();
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLine) return false;
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines.size() == count;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Emits two uppercase hex digits per byte, last byte first.
std::string hex(const KeyId& id) {
  // Minisign prints the id as a little-endian number.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    out += digits[*byte >> 4];
    out += digits[*byte & 0xF];
  }
  return out;
}

bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

// sodium_init runs once; the static caches its result for every later call.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  // The encoded length counts a terminating NUL, which strlen then trims off.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool from_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  // text.size()/4*3 plus 3 is room enough for the decoded bytes. `end` must reach the end of the
  // text, so trailing or ignored characters are refused.
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  out.resize(length);
  return true;
}

core::Result<PublicKey> parse_public_key(std::string_view file_text) {
  const core::Error malformed{"The update public key is not a minisign public key"};
  std::vector<std::string_view> lines;
  if (!split_lines(file_text, 2, lines) || !starts_with(lines[0], kUntrusted)) return malformed;
  std::vector<std::uint8_t> bytes;
  // The decoded key is 2 algorithm bytes, an 8-byte key id and the key: 2 + 8 + 32 = 42 bytes.
  if (!from_base64(lines[1], bytes) || bytes.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return malformed;
  if (bytes[0] != 'E' || bytes[1] != 'd') return core::Error{"The update public key is not an Ed25519 key"};
  PublicKey key;
  std::copy_n(bytes.begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(bytes.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

// The setting holds the whole key file, both lines, encoded once more as base64.
core::Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file) {
  std::vector<std::uint8_t> text;
  if (!from_base64(base64_of_file, text)) return core::Error{"The update public key setting is not base64 text"};
  return parse_public_key(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

core::Result<Signature> parse_signature(std::string_view file_text) {
  if (file_text.empty()) return core::Error{"The update has no signature"};
  const core::Error malformed{"The update's signature is not a minisign signature"};
  std::vector<std::string_view> lines;
  // Four lines: untrusted comment, signature, trusted comment, global signature.
  if (!split_lines(file_text, 4, lines) || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return malformed;
  }
  std::vector<std::uint8_t> bytes;
  if (!from_base64(lines[1], bytes) || bytes.size() != 2 + 8 + crypto_sign_BYTES) return malformed;
  Signature signature;
  // "Ed" signs the package bytes themselves and "ED" signs their hash; other tags are refused.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.algorithm = SignatureAlgorithm::legacy;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.algorithm = SignatureAlgorithm::prehashed;
  } else {
    return core::Error{"The update's signature uses an algorithm Velomir does not know"};
  }
  std::copy_n(bytes.begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(bytes.begin() + 10, signature.signature.size(), signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  // The fourth line must decode to exactly one signature of crypto_sign_BYTES.
  if (!from_base64(lines[3], bytes) || bytes.size() != crypto_sign_BYTES) return malformed;
  std::copy(bytes.begin(), bytes.end(), signature.global_signature.begin());
  return signature;
}

StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& signature) : key_(key), signature_(signature) {
  // The hash state is set up for every signature but used only by prehashed ones.
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

core::Result<StreamVerifier> StreamVerifier::start(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return core::Error{"The signature check cannot run: libsodium failed to start"};
  // Key ids are compared first, so a wrong key is named with both ids before any cryptography
  // runs.
  if (signature.key_id != key.id) {
    return core::Error{"The update is signed with another key (key id " + hex(signature.key_id) +
                       ") than the one this version of Velomir trusts (key id " + hex(key.id) + ")"};
  }
  std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  // The global signature covers the 64 signature bytes followed by the trusted comment, so the
  // comment cannot be changed without failing here.
  if (!verify(signature.global_signature, covered, key)) {
    return core::Error{"The update's signature is not valid: its trusted comment was not signed with Velomir's key"};
  }
  return StreamVerifier(key, signature);
}

bool StreamVerifier::update(std::span<const std::uint8_t> bytes) {
  // Prehashed input is hashed as it arrives, with no size limit.
  if (signature_.algorithm == SignatureAlgorithm::prehashed) {
    crypto_generichash_update(&hash_, bytes.data(), bytes.size());
    return true;
  }
  // Once legacy input would exceed kMaxLegacySignedBytes, the buffer is freed and `too_large_`
  // stays set, so every later call returns false.
  if (too_large_ || whole_.size() + bytes.size() > kMaxLegacySignedBytes) {
    too_large_ = true;
    whole_ = {};
    return false;
  }
  whole_.insert(whole_.end(), bytes.begin(), bytes.end());
  return true;
}

// Finalizes the hash state, so it is meant to run once after the last `update`. The legacy buffer
// is freed after checking.
core::Result<core::Unit> StreamVerifier::finish() {
  if (too_large_) {
    return core::Error{"The update package is too large for its legacy signature; it must be signed pre-hashed"};
  }
  bool valid = false;
  if (signature_.algorithm == SignatureAlgorithm::prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    valid = verify(signature_.signature, digest, key_);
  } else {
    valid = verify(signature_.signature, whole_, key_);
    whole_ = {};
  }
  if (!valid) return core::Error{"The update's signature does not match the downloaded package"};
  return core::Unit{};
}

// Splits the comment on spaces and tabs and returns the text after "name:" in the first matching
// token. For example, "timestamp:1 file:a.tar" with "file" gives "a.tar". The result is empty when
// there is no such token.
std::string trusted_field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    if (field.size() > name.size() && starts_with(field, name) && field[name.size()] == ':') {
      return std::string(field.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  return {};
}

}  // namespace velomir::updater
