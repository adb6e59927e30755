// Key making and signing in the minisign formats, for the signing tool and
// the tests; the host itself only verifies (services/updater/minisign.hpp).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "services/core/result.hpp"

namespace velomir::signing {

struct SecretKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> key{};
};

struct KeyFiles {
  std::string secret_file;  // unencrypted minisign secret key
  std::string public_file;  // minisign public key
  std::string id;           // as minisign prints it
};

KeyFiles generate_key();
core::Result<SecretKey> parse_secret_key(std::string_view file_text);

// "timestamp:<now>\tfile:<name>\tversion:<version>" and, when pre-hashed, "\thashed".
std::string trusted_comment_for(const std::string& file_name, const std::string& version, bool legacy);

// The signature file's text for everything `data` yields: pre-hashed with
// BLAKE2b-512 unless `legacy`.
std::string sign(const SecretKey& key, std::istream& data, bool legacy, const std::string& trusted_comment);

}  // namespace velomir::signing
