/*
 * Checks the updater's version parsing and ordering, its reading of minisign public keys and
 * signatures, and the fields it reads from a trusted comment. The `Signatures` fixture loads the
 * test public key and two secret keys in `SetUp`, signs data with the signing tool's `sign`, and
 * verifies through `StreamVerifier` fed in small pieces. Each table-driven test runs every case
 * and reports the case name, so one failure does not hide the others. Tampered signatures are
 * built by decoding, editing and re-encoding one base64 line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "services/updater/minisign.hpp"
#include "services/updater/version.hpp"
#include "support/package_builder.hpp"
#include "update_signing.hpp"

namespace velomir::updater {
namespace {

// Every key file these tests read lives under this folder, which the build supplies.
const std::filesystem::path kData = VELOMIR_TEST_DATA;

TEST(Version, ParsesOnlyTheStrictForm) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.5.9", true},
      {"1.0.0-beta.2", true},
      {"1.0.0-rc.1+linux.x86", true},
      {"10.20.30", true},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.0.0-", false},
      {"1.0.0-beta..1", false},
      {"1.0.0-01", false},
      {"v1.0.0", false},
      {"1.0.0/../../x", false},
      {"1.0.0 ", false},
      {"", false},
      {"1.0.0-a_b", false},
      {"1.0.0+", false},
      {"99999999999999999999999.0.0", false},
  };
  // Only whether parsing succeeds is checked here; the streamed text names the failing case.
  for (const auto& test : cases) EXPECT_EQ(parse_version(test.text).has_value(), test.valid) << test.text;
  EXPECT_FALSE(parse_version(std::string(60, '1') + ".0.0"));  // longer than a folder name should be
}

// Each pair is listed older first and compared in both directions, so an ordering that returned
// the same sign both ways would fail.
TEST(Version, OrdersAsReleasesAreOrdered) {
  const struct {
    const char* older;
    const char* newer;
  } cases[] = {
      {"0.5.9", "0.6.0"},
      {"0.5.9", "0.5.10"},
      {"0.9.9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
  };
  for (const auto& test : cases) {
    const auto older = parse_version(test.older);
    const auto newer = parse_version(test.newer);
    ASSERT_TRUE(older && newer) << test.older << " " << test.newer;
    EXPECT_LT(compare_versions(*older, *newer), 0) << test.older << " < " << test.newer;
    EXPECT_GT(compare_versions(*newer, *older), 0) << test.newer << " > " << test.older;
  }
  // Only the build metadata after '+' differs, and the expected result says the comparison ignores
  // it.
  EXPECT_EQ(compare_versions(*parse_version("1.2.3+a"), *parse_version("1.2.3+b")), 0);
}

std::string key_line(std::string_view file, std::size_t line) {
  std::istringstream lines{std::string(file)};
  std::string text;
  for (std::size_t i = 0; i <= line; ++i) std::getline(lines, text);
  return text;
}

// Every line is written back with a '\n', so a file without a final newline gains one, and an
// index past the last line leaves the text unchanged.
std::string replace_line(std::string_view file, std::size_t line, const std::string& with) {
  std::istringstream lines{std::string(file)};
  std::string out;
  std::size_t index = 0;
  for (std::string text; std::getline(lines, text); ++index) out += (index == line ? with : text) + "\n";
  return out;
}

// The base64 signature line with its bytes changed by `edit`.
std::string edit_signature_line(const std::string& signature,
                                const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  // The fixture's key files share the same second-line layout, so this helper also edits public
  // keys.
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(from_base64(key_line(signature, 1), bytes));
  edit(bytes);
  return replace_line(signature, 1, to_base64(bytes));
}

class Signatures : public ::testing::Test {
 protected:
  // An `ASSERT` here stops the test before its body runs, so no case can use a key that failed to
  // load.
  void SetUp() override {
    ASSERT_TRUE(sodium_ready());
    public_file = testing::read_file(kData / "update-test.pub");
    auto parsed_key = parse_public_key(public_file);
    ASSERT_TRUE(parsed_key.ok()) << parsed_key.error();
    key = parsed_key.value();
    auto secret = signing::parse_secret_key(testing::read_file(kData / "update-test.key"));
    ASSERT_TRUE(secret.ok()) << secret.error();
    our_secret = secret.value();
    auto other = signing::parse_secret_key(testing::read_file(kData / "update-other.key"));
    ASSERT_TRUE(other.ok()) << other.error();
    other_secret = other.value();
  }

  // The default comment names version 0.6.0, which is enough for verification tests that do not
  // read its fields.
  std::string sign(const signing::SecretKey& with, const std::string& data, bool legacy,
                   const std::string& comment = "version:0.6.0") {
    std::istringstream in(data);
    return signing::sign(with, in, legacy, comment);
  }

  // Verifies `data` in pieces of 7 bytes, as a download would arrive.
  core::Result<core::Unit> verify(const std::string& signature_file, const std::string& data) {
    auto signature = parse_signature(signature_file);
    if (!signature.ok()) return core::Error{signature.error()};
    auto verifier = StreamVerifier::start(key, signature.value());
    if (!verifier.ok()) return core::Error{verifier.error()};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    StreamVerifier stream = std::move(verifier).value();
    // A 40-byte package is fed as five 7-byte pieces and then one of 5, because the last piece is
    // `min(7, 40 - 35)`.
    for (std::size_t at = 0; at < data.size(); at += 7) {
      stream.update(std::span(bytes + at, std::min<std::size_t>(7, data.size() - at)));
    }
    return stream.finish();
  }

  std::string public_file;
  PublicKey key;
  signing::SecretKey our_secret;
  signing::SecretKey other_secret;
};

// Each case runs once with the whole-data signature and once with the pre-hashed one.
TEST_F(Signatures, VerifiesGoodAndRefusesTamperedOrForeign) {
  const std::string package = "package bytes \x01\x02\x03 and more package bytes";
  std::string tampered = package;
  // Flips the lowest bit of byte 5, so the tampered data keeps the same length as the package.
  tampered[5] ^= 1;
  for (const bool legacy : {false, true}) {
    const std::string good = sign(our_secret, package, legacy);
    const std::string by_other = sign(other_secret, package, legacy);
    const struct {
      const char* name;
      std::string signature;
      std::string data;
      const char* error;  // null: verifies
    } cases[] = {
        {"good", good, package, nullptr},
        {"tampered data", good, tampered, "does not match the downloaded package"},
        {"truncated data", good, package.substr(0, package.size() - 1), "does not match"},
        {"extra data", good, package + "x", "does not match"},
        {"another key", by_other, package, "signed with another key"},
        {"another key under our key id",
         edit_signature_line(by_other,
                             [&](auto& bytes) { std::copy(key.id.begin(), key.id.end(), bytes.begin() + 2); }),
         package, "trusted comment was not signed"},
        {"wrong key id", edit_signature_line(good, [](auto& bytes) { bytes[2] ^= 0xFF; }), package,
         "signed with another key"},
        {"flipped signature byte", edit_signature_line(good, [](auto& bytes) { bytes[20] ^= 1; }), package,
         "trusted comment was not signed"},
        {"altered trusted comment", replace_line(good, 2, "trusted comment: version:9.9.9"), package,
         "trusted comment was not signed"},
        {"unknown algorithm", edit_signature_line(good, [](auto& bytes) { bytes[1] = 'x'; }), package,
         "algorithm Velomir does not know"},
        {"short signature line", edit_signature_line(good, [](auto& bytes) { bytes.pop_back(); }), package,
         "not a minisign signature"},
        {"missing lines", good.substr(0, good.find("trusted comment:")), package, "not a minisign signature"},
        {"no untrusted comment", replace_line(good, 0, "comment: x"), package, "not a minisign signature"},
        {"not base64", replace_line(good, 3, "!!!!"), package, "not a minisign signature"},
        {"extra line", good + "more\n", package, "not a minisign signature"},
        {"empty", "", package, "has no signature"},
    };
    // In a signature line, byte 1 is the algorithm, bytes 2 to 9 the key id, and the signature
    // follows. The global signature covers those signature bytes as well as the comment, so cases
    // that damage either expect the trusted-comment error.
    for (const auto& test : cases) {
      const auto result = verify(test.signature, test.data);
      if (test.error == nullptr) {
        EXPECT_TRUE(result.ok()) << test.name << (legacy ? " (legacy): " : ": ") << result.error();
      } else {
        ASSERT_FALSE(result.ok()) << test.name << (legacy ? " (legacy)" : "");
        // A substring match, so a case pins down only the part of the message that names its
        // reason.
        EXPECT_NE(result.error().find(test.error), std::string::npos)
            << test.name << (legacy ? " (legacy): " : ": ") << result.error();
      }
    }
  }
}

// A public key line holds two algorithm bytes, the 8-byte id and the key, so setting byte 1 to 'D'
// makes an algorithm that is not Ed25519.
TEST_F(Signatures, ReadsKeysOnlyInTheirFormat) {
  const std::string other_public = testing::read_file(kData / "update-other.pub");
  const struct {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"good", public_file, nullptr},
      {"good, without a final newline", public_file.substr(0, public_file.size() - 1), nullptr},
      {"good, with CRLF", replace_line(public_file, 0, key_line(public_file, 0) + "\r"), nullptr},
      {"another good key", other_public, nullptr},
      {"not Ed25519", edit_signature_line(public_file, [](auto& bytes) { bytes[1] = 'D'; }), "not an Ed25519 key"},
      {"short key", edit_signature_line(public_file, [](auto& bytes) { bytes.pop_back(); }),
       "not a minisign public key"},
      {"one line", key_line(public_file, 1), "not a minisign public key"},
      {"three lines", public_file + "x\n", "not a minisign public key"},
      {"no comment", replace_line(public_file, 0, "minisign public key"), "not a minisign public key"},
      {"empty", "", "not a minisign public key"},
  };
  for (const auto& test : cases) {
    const auto parsed = parse_public_key(test.file);
    if (test.error == nullptr) {
      EXPECT_TRUE(parsed.ok()) << test.name << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed.ok()) << test.name;
      EXPECT_NE(parsed.error().find(test.error), std::string::npos) << test.name << ": " << parsed.error();
    }
  }
  // The build setting is the file in base64, 152 characters for a minisign key.
  const std::string setting =
      to_base64(std::span(reinterpret_cast<const std::uint8_t*>(public_file.data()), public_file.size()));
  // A key file in `generate_key`'s layout is a 56-byte comment line plus a 56-character base64
  // line with its newline, 113 bytes in all, and base64 of 113 bytes is 38 groups of 4, which
  // gives 152.
  EXPECT_EQ(setting.size(), 152u);
  ASSERT_TRUE(parse_public_key_setting(setting).ok());
  EXPECT_EQ(parse_public_key_setting(setting).value().id, key.id);
  EXPECT_FALSE(parse_public_key_setting("not base64!").ok());
  // One byte decodes as base64 but is not a key file, so the check must go beyond decoding.
  EXPECT_FALSE(parse_public_key_setting(to_base64(std::vector<std::uint8_t>{'x'})).ok());
}

// One byte over the legacy limit is the smallest input that must be refused.
TEST_F(Signatures, LegacySignaturesCoverOnlyABoundedSize) {
  const std::string data(kMaxLegacySignedBytes + 1, 'a');
  const auto result = verify(sign(our_secret, data, true), data);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("too large for its legacy signature"), std::string::npos) << result.error();
  // The pre-hashed form has no such bound.
  EXPECT_TRUE(verify(sign(our_secret, data, false), data).ok());
}

// Per these expectations, spaces as well as tabs separate fields, a name must match the whole
// field name, and a field without a colon yields an empty value. For example, "version: 1.0.0"
// leaves the value before the space empty.
TEST(TrustedComment, FieldsByName) {
  const std::string comment = "timestamp:1700000000\tfile:velomir-0.6.0.tar.gz\tversion:0.6.0\thashed";
  EXPECT_EQ(trusted_field(comment, "version"), "0.6.0");
  EXPECT_EQ(trusted_field(comment, "file"), "velomir-0.6.0.tar.gz");
  EXPECT_EQ(trusted_field(comment, "hashed"), "");
  EXPECT_EQ(trusted_field("myversion:1.0.0", "version"), "");
  EXPECT_EQ(trusted_field("version: 1.0.0", "version"), "");
  EXPECT_EQ(trusted_field("a version:2.0.0", "version"), "2.0.0");
}

}  // namespace
}  // namespace velomir::updater
