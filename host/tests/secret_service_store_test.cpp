// Runs against a real Secret Service: the test command starts a private
// session bus with its own unlocked keyring. The "Unreachable" case points
// the session bus at nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/gtk/gtk_parts.hpp"

namespace velomir::platform::gtk {
namespace {

// Turns a callback-style store call into a blocking result. It passes `start` a callback that
// stores the result, then runs the default GLib main context until that result arrives or 30
// seconds pass.
template <typename T>
core::Result<T> wait_for(const std::function<void(core::Callback<T>)>& start) {
  std::optional<core::Result<T>> result;
  start([&](core::Result<T> r) { result = std::move(r); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!result && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // A timeout comes back as an ordinary error, so the caller's ASSERT prints "timed out" rather
  // than hanging.
  if (!result) return core::Error{"timed out"};
  return std::move(*result);
}

const std::string kSchema = "org.velomir.Velomir.Test.ProviderPassword";

TEST(SecretServiceStore, RoundTrip) {
  SecretServiceStore store(kSchema);
  // The process id in the key keeps separate test processes that share a keyring from touching
  // each other's entries.
  const std::string key = "connection-" + std::to_string(::getpid());
  // The space, the non-ASCII letter and the symbol check that the secret comes back byte for byte.
  const std::string secret = "p@ss wörd";
  auto saved = wait_for<core::Unit>([&](auto done) { store.save(key, secret, done); });
  ASSERT_TRUE(saved.ok()) << saved.error();
  auto read = wait_for<std::optional<std::string>>([&](auto done) { store.read(key, done); });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), secret);

  // Saving to an existing key replaces the value, so the next read must return "second".
  auto replaced = wait_for<core::Unit>([&](auto done) { store.save(key, "second", done); });
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(wait_for<std::optional<std::string>>([&](auto done) { store.read(key, done); }).value(), "second");

  ASSERT_TRUE(wait_for<core::Unit>([&](auto done) { store.remove(key, done); }).ok());
  // Reading a removed key succeeds with an empty optional rather than failing.
  EXPECT_EQ(wait_for<std::optional<std::string>>([&](auto done) { store.read(key, done); }).value(), std::nullopt);
  // Deleting what is not there is not an error.
  EXPECT_TRUE(wait_for<core::Unit>([&](auto done) { store.remove(key, done); }).ok());
}

TEST(SecretServiceStore, Unreachable) {
  SecretServiceStore store(kSchema);
  auto saved = wait_for<core::Unit>([&](auto done) { store.save("k", "secret-value", done); });
  ASSERT_FALSE(saved.ok());
  // The error must explain that no keyring is reachable, and the next line checks that it does not
  // echo the secret it failed to save.
  EXPECT_NE(saved.error().find("No system keyring is available"), std::string::npos) << saved.error();
  EXPECT_EQ(saved.error().find("secret-value"), std::string::npos);
  auto read = wait_for<std::optional<std::string>>([&](auto done) { store.read("k", done); });
  ASSERT_FALSE(read.ok());
  // A failed read reports "could not read" instead of answering as if the key were absent.
  EXPECT_NE(read.error().find("could not read"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace velomir::platform::gtk

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
