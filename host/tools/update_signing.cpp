/*
 * Makes Ed25519 key pairs and writes them as minisign key files, reads back unencrypted secret key
 * files, and writes signature files. `generate_key` lays out the secret key as a header, id, key
 * and BLAKE2b checksum, and `parse_secret_key` reverses that layout and checks the checksum.
 * `sign` signs either the whole data or its BLAKE2b-512 digest. It then signs that signature
 * together with the trusted comment, and writes both signatures as four text lines.
 */
#include "update_signing.hpp"

#include <ctime>
#include <vector>

#include "services/updater/minisign.hpp"

namespace velomir::signing {
namespace {

using updater::from_base64;
using updater::to_base64;
using Bytes = std::vector<std::uint8_t>;

// Algorithm, key derivation (none), checksum algorithm, salt, two limits, then the key.
constexpr std::size_t kHeaderBytes = 2 + 2 + 2 + 32 + 8 + 8;
// The header is 54 bytes, so with the 8-byte id, libsodium's 64-byte secret key and the 32-byte
// checksum a secret key decodes to 158 bytes.
constexpr std::size_t kSecretKeyBytes = kHeaderBytes + 8 + crypto_sign_SECRETKEYBYTES + 32;

// Writes the id's bytes last to first in uppercase hex, so the bytes 01 02 … 08 print as
// "0807060504030201".
std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    out += digits[*byte >> 4];
    out += digits[*byte & 0xF];
  }
  return out;
}

// BLAKE2b-256 over the algorithm, the key id and the secret key.
std::array<std::uint8_t, 32> checksum(const SecretKey& key) {
  std::array<std::uint8_t, 32> sum{};
  crypto_generichash_state state;
  // With no hashing key, this is a plain unkeyed 32-byte hash.
  crypto_generichash_init(&state, nullptr, 0, sum.size());
  crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>("Ed"), 2);
  crypto_generichash_update(&state, key.id.data(), key.id.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, sum.data(), sum.size());
  return sum;
}

}  // namespace

KeyFiles generate_key() {
  updater::sodium_ready();
  SecretKey secret;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  crypto_sign_keypair(public_key.data(), secret.key.data());
  randombytes_buf(secret.id.data(), secret.id.size());

  // 'E','d' names the algorithm, the two zero bytes mean no key derivation (which
  // `parse_secret_key` requires), 'B','2' names the checksum, and the resize zero-fills the salt
  // and limits up to 54 bytes.
  Bytes secret_bytes = {'E', 'd', 0, 0, 'B', '2'};
  secret_bytes.resize(kHeaderBytes, 0);
  secret_bytes.insert(secret_bytes.end(), secret.id.begin(), secret.id.end());
  secret_bytes.insert(secret_bytes.end(), secret.key.begin(), secret.key.end());
  const auto sum = checksum(secret);
  secret_bytes.insert(secret_bytes.end(), sum.begin(), sum.end());

  // A public key is 2 + 8 + 32 = 42 bytes, matching the signature line's prefix of algorithm and
  // id.
  Bytes public_bytes = {'E', 'd'};
  public_bytes.insert(public_bytes.end(), secret.id.begin(), secret.id.end());
  public_bytes.insert(public_bytes.end(), public_key.begin(), public_key.end());

  KeyFiles files;
  files.id = hex_id(secret.id);
  files.secret_file =
      "untrusted comment: velomir update secret key " + files.id + "\n" + to_base64(secret_bytes) + "\n";
  files.public_file = "untrusted comment: minisign public key " + files.id + "\n" + to_base64(public_bytes) + "\n";
  // Clears the local copies of the key; the returned secret file text still holds it in base64.
  sodium_memzero(secret.key.data(), secret.key.size());
  sodium_memzero(secret_bytes.data(), secret_bytes.size());
  return files;
}

core::Result<SecretKey> parse_secret_key(std::string_view file_text) {
  // With no newline the encoded part is empty, which cannot decode to 158 bytes, so the key is
  // refused.
  const auto newline = file_text.find('\n');
  const std::string_view comment = file_text.substr(0, newline);
  std::string_view encoded = newline == std::string_view::npos ? std::string_view() : file_text.substr(newline + 1);
  while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.remove_suffix(1);
  Bytes bytes;
  // `rfind` from position 0 only tests whether the first line begins with the prefix.
  if (comment.rfind("untrusted comment: ", 0) != 0 || !from_base64(encoded, bytes) || bytes.size() != kSecretKeyBytes) {
    return core::Error{"not a minisign secret key"};
  }
  if (bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2') {
    return core::Error{"not an Ed25519 secret key"};
  }
  if (bytes[2] != 0 || bytes[3] != 0) return core::Error{"encrypted; only unencrypted keys can be read here"};
  SecretKey key;
  auto at = bytes.begin() + kHeaderBytes;
  std::copy_n(at, key.id.size(), key.id.begin());
  at += static_cast<std::ptrdiff_t>(key.id.size());
  std::copy_n(at, key.key.size(), key.key.begin());
  at += static_cast<std::ptrdiff_t>(key.key.size());
  const auto sum = checksum(key);
  // The size check leaves exactly the 32 stored checksum bytes after `at`.
  const bool intact = std::equal(sum.begin(), sum.end(), at);
  // Clears the decoded bytes before either return, so an error does not leave the key in memory.
  sodium_memzero(bytes.data(), bytes.size());
  if (!intact) return core::Error{"damaged: its checksum does not match"};
  return key;
}

// The timestamp is in seconds since the epoch; "\thashed" marks a pre-hashed signature.
std::string trusted_comment_for(const std::string& file_name, const std::string& version, bool legacy) {
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + file_name + "\tversion:" + version +
         (legacy ? "" : "\thashed");
}

std::string sign(const SecretKey& key, std::istream& data, bool legacy, const std::string& trusted_comment) {
  updater::sodium_ready();
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  if (legacy) {
    // The legacy form needs the whole data in memory at once.
    const Bytes whole{std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>()};
    crypto_sign_detached(signature.data(), nullptr, whole.data(), whole.size(), key.key.data());
  } else {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    std::vector<char> buffer(1 << 20);
    // The last `read` fails on a partial chunk but `gcount` is nonzero, so that chunk is still
    // hashed. For 2.5 MiB, the loop hashes 1, 1 and 0.5 MiB and then stops.
    while (data.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || data.gcount() > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                static_cast<std::size_t>(data.gcount()));
    }
    crypto_generichash_final(&state, digest.data(), digest.size());
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
  }
  // The global signature covers the data signature followed by the comment's bytes, so changing
  // either breaks it.
  Bytes covered(signature.begin(), signature.end());
  covered.insert(covered.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, covered.data(), covered.size(), key.key.data());

  // 'd' marks a signature over the whole data and 'D' one over its digest.
  Bytes line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
  line.insert(line.end(), key.id.begin(), key.id.end());
  line.insert(line.end(), signature.begin(), signature.end());
  return "untrusted comment: signature from velomir secret key\n" + to_base64(line) +
         "\ntrusted comment: " + trusted_comment + "\n" + to_base64(global) + "\n";
}

}  // namespace velomir::signing
