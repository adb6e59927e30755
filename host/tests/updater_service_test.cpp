/*
 * Tests the updater service end to end against a loopback HTTP server. It covers reading the
 * release manifest, downloading, verifying and installing signed packages, and refusing anything
 * that does not match what was signed. UpdateServer answers each request path from a table of
 * canned answers and counts the requests. UpdaterTest installs 0.5.9 in SetUp as the running
 * version, builds services pointed at the server, and pumps the TestLoop until each asynchronous
 * callback has delivered its result. Packages are signed in the test with key files from the test
 * data folder.
 */
#include "services/updater/updater_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/loopback_server.hpp"
#include "support/package_builder.hpp"
#include "support/test_loop.hpp"
#include "update_signing.hpp"

namespace velomir::updater {
namespace {

// Folder holding the test key pairs, taken from the VELOMIR_TEST_DATA macro.
const fs::path kData = VELOMIR_TEST_DATA;

// The update server: a manifest at /api/update and packages under /packages/.
struct UpdateServer {
  // One canned reply. With content_length empty, the connection's own respond sends it. Otherwise
  // the headers are written by hand, so that lengths which disagree with the body can be sent.
  struct Answer {
    int status = 200;
    std::string body;
    // Set: sent instead of the body's length ("none": no length, the end of the connection ends the body).
    std::string content_length;
  };

  // set, handle and count all take the mutex, since the server reads answers and bumps counts
  // while the test changes them.
  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex);
    answers[path] = std::move(answer);
  }

  // Every request is counted before the lookup, unknown paths included, and unknown paths get 404.
  // The answer is copied under the lock and sent after the lock is released.
  void handle(const testing::ServerRequest& request, testing::Connection& connection) {
    Answer answer;
    {
      std::lock_guard lock(mutex);
      ++requests[request.target];
      const auto found = answers.find(request.target);
      if (found == answers.end()) return connection.respond(404, "Not Found", "no such thing");
      answer = found->second;
    }
    if (answer.content_length.empty()) return connection.respond(answer.status, "OK", answer.body);
    const std::string length =
        answer.content_length == "none" ? "" : "Content-Length: " + answer.content_length + "\r\n";
    // The hand-written path always sends status 200 and closes the connection, so with no length
    // the end of the connection ends the body.
    connection.write("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n");
    connection.write(answer.body);
  }

  // operator[] makes a path that was never requested count as 0.
  int count(const std::string& path) {
    std::lock_guard lock(mutex);
    return requests[path];
  }

  std::mutex mutex;
  std::map<std::string, Answer> answers;
  std::map<std::string, int> requests;
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    layout.data_home = dir / "home" / ".local" / "share";
    layout.bin_dir = dir / "home" / ".local" / "bin";
    // value() on each parse result requires both key files to parse.
    secret = signing::parse_secret_key(testing::read_file(kData / "update-test.key")).value();
    other_secret = signing::parse_secret_key(testing::read_file(kData / "update-other.key")).value();
    // The running version, installed for this user.
    testing::write_package(dir / "old.tar.gz", testing::version_files("#!/bin/sh\necho old\n"));
    // 0.5.9 is installed through the plain POSIX operations, so each service starts from a real
    // user install; running then points at its executable.
    ASSERT_TRUE(Installer(posix_file_ops(), layout).install(dir / "old.tar.gz", *parse_version("0.5.9")).ok());
    running = layout.executable("0.5.9");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The public key file's bytes go into Settings base64-encoded; the restart callback only records
  // the executable the service names.
  std::unique_ptr<UpdaterService> service(const std::string& key_file = "update-test.pub") {
    const std::string key = testing::read_file(kData / key_file);
    Settings settings{server.url("/api/update"),
                      to_base64(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())),
                      "0.5.9",
                      running,
                      layout,
                      dir / "cache"};
    return std::make_unique<UpdaterService>(loop, http, std::move(settings),
                                            [this](const fs::path& executable) { restart_into = executable; });
  }

  // The trusted comment ties the signature to the file name and version, which lets a package
  // signed for one version be refused when offered as another. legacy selects the older signature
  // form; with picks another secret key.
  std::string sign(const std::string& bytes, const std::string& version, bool legacy = false,
                   const signing::SecretKey* with = nullptr) {
    std::istringstream in(bytes);
    return signing::sign(with != nullptr ? *with : secret, in, legacy,
                         signing::trusted_comment_for("velomir.tar.gz", version, legacy));
  }

  // Serves a manifest offering `version` with the package bytes at /packages/velomir.tar.gz.
  nlohmann::json offer(const std::string& version, const std::string& package, const std::string& signature) {
    // The package route is set before the manifest, and the manifest announces the package's true
    // size; callers may edit the returned manifest.
    updates.set("/packages/velomir.tar.gz", {200, package, {}});
    nlohmann::json manifest = {
        {"version", version},
        {"date", "2025-06-01T12:00:00Z"},
        {"notes", "- Faster guide\n- Fixes"},
        {"packages",
         {{platform_name(),
           {{"url", server.url("/packages/velomir.tar.gz")}, {"size", package.size()}, {"signature", signature}}}}}};
    updates.set("/api/update", {200, manifest.dump(), {}});
    return manifest;
  }

  // With some incompressible filler, so that it downloads in several pieces.
  std::string new_package(const std::string& program = "#!/bin/sh\necho new\n") {
    auto files = testing::version_files(program);
    // 64 KiB of random bytes do not compress, so with the client's 1024-byte chunk limit the
    // download arrives in many pieces and reports progress many times.
    std::string filler(64 * 1024, '\0');
    randombytes_buf(filler.data(), filler.size());
    files.push_back({"share/velomir/filler", filler});
    testing::write_package(dir / "new.tar.gz", files);
    return testing::read_file(dir / "new.tar.gz");
  }

  template <typename T>
  core::Result<T> wait(const std::function<void(core::Callback<T>)>& start) {
    // Callbacks run only while the test thread pumps the loop. If none arrives within run_until's
    // default 20 seconds, the test fails and a no answer error is returned in place of a result.
    std::optional<core::Result<T>> result;
    start([&](core::Result<T> value) { result = std::move(value); });
    EXPECT_TRUE(loop.run_until([&] { return result.has_value(); })) << "no answer";
    return result.value_or(core::Result<T>(core::Error{"no answer"}));
  }

  core::Result<std::optional<Offer>> check(UpdaterService& updater) {
    return wait<std::optional<Offer>>([&](auto done) { updater.check(done); });
  }

  // Every progress report is appended as a received and total pair, for the test to check
  // afterwards.
  core::Result<core::Unit> download_and_install(UpdaterService& updater, std::uint64_t handle) {
    return wait<core::Unit>([&](auto done) {
      updater.download_and_install(
          handle, [this](std::uint64_t received, std::uint64_t total) { progress.emplace_back(received, total); },
          done);
    });
  }

  fs::path dir = testing::scratch_folder("velomir-updater");
  testing::TestLoop loop;
  // Small chunk and buffer limits make even a small download pass through many chunks.
  http::HttpService http{loop, {.chunk_max_bytes = 1024, .buffer_high_bytes = 8192, .buffer_low_bytes = 4096}};
  UpdateServer updates;
  // Declared after updates, which its handler uses; members initialise in declaration order.
  testing::LoopbackServer server{
      [this](const auto& request, auto& connection) { updates.handle(request, connection); }};
  InstallLayout layout;
  fs::path running;
  signing::SecretKey secret;
  signing::SecretKey other_secret;
  std::optional<fs::path> restart_into;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

TEST_F(UpdaterTest, ChecksTheEndpoint) {
  auto updater = service();
  // merge_patch applies a JSON merge patch, so a null value removes that key: {version: null}
  // yields a manifest with no version at all.
  const auto manifest = [&](nlohmann::json changes) {
    nlohmann::json base = {{"version", "0.6.0"},
                           {"packages", {{platform_name(), {{"url", "https://example.com/p.tar.gz"}, {"size", 10}}}}}};
    base.merge_patch(changes);
    return base.dump();
  };
  const struct {
    const char* name;
    UpdateServer::Answer answer;
    const char* outcome;  // "none", "offer", or the start of the error
  } cases[] = {
      {"newer version", {200, manifest({{"notes", "- One"}, {"date", "2025-06-01"}}), {}}, "offer"},
      {"the running version", {200, manifest({{"version", "0.5.9"}}), {}}, "none"},
      {"an older version", {200, manifest({{"version", "0.5.1"}}), {}}, "none"},
      {"a pre-release of the running version", {200, manifest({{"version", "0.5.9-rc.1"}}), {}}, "none"},
      {"no content", {204, "", {}}, "none"},
      {"server error", {500, "broken", {}}, "The update server answered 500"},
      {"not JSON", {200, "<html>", {}}, "The update server's answer is not a release manifest: it is not JSON"},
      {"a list", {200, "[1,2]", {}}, "not a release manifest: it is not a JSON object"},
      {"no version", {200, manifest({{"version", nullptr}}), {}}, "not a release manifest: \"version\" is missing"},
      {"version as a number", {200, manifest({{"version", 6}}), {}}, "not a release manifest: \"version\" is not text"},
      {"version that is a path", {200, manifest({{"version", "../../x"}}), {}}, "not a version number"},
      {"no packages", {200, manifest({{"packages", nullptr}}), {}}, "not a release manifest: \"packages\" is missing"},
      {"another system only",
       {200,
        manifest({{"packages",
                   {{platform_name(), nullptr}, {"windows-x86_64", {{"url", "https://e.com/x"}, {"size", 1}}}}}}),
        {}},
       "The update server offers no package of version 0.6.0 for this system"},
      {"package address of another scheme",
       {200, manifest({{"packages", {{platform_name(), {{"url", "file:///etc/passwd"}}}}}}), {}},
       "not a release manifest: the package address is not an http or https URL"},
      {"negative size",
       {200, manifest({{"packages", {{platform_name(), {{"size", -1}}}}}}), {}},
       "not a release manifest: the package size is missing"},
      {"notes as a list", {200, manifest({{"notes", {"a"}}}), {}}, "not a release manifest: \"notes\" is not text"},
      {"huge answer", {200, std::string(kMaxManifestBytes + 10, ' '), {}}, "it is larger than 1 MiB"},
  };
  for (const auto& test : cases) {
    updates.set("/api/update", test.answer);
    const auto result = check(*updater);
    // Errors are matched by substring, so each case gives only the start or a telling part of its
    // message.
    const std::string outcome = !result.ok() ? result.error() : result.value() ? "offer" : "none";
    EXPECT_NE(outcome.find(test.outcome), std::string::npos) << test.name << ": " << outcome;
  }

  updates.set("/api/update", {200, manifest({{"notes", "- One"}, {"date", "2025-06-01"}}), {}});
  const auto offered = check(*updater);
  ASSERT_TRUE(offered.ok() && offered.value());
  EXPECT_EQ(offered.value()->version, "0.6.0");
  EXPECT_EQ(offered.value()->current_version, "0.5.9");
  EXPECT_EQ(offered.value()->notes, "- One");
  EXPECT_EQ(offered.value()->date, "2025-06-01");
  // Not package managed, because the running program is a user install.
  EXPECT_FALSE(offered.value()->package_managed);
}

TEST_F(UpdaterTest, UnreachableEndpointIsAClearError) {
  // Nothing listens on an unused port, so the check cannot connect; no public key is needed, since
  // nothing is verified.
  Settings settings{"http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/api/update",
                    "",
                    "0.5.9",
                    running,
                    layout,
                    dir / "cache"};
  UpdaterService updater(loop, http, settings, [](const fs::path&) {});
  const auto result = check(updater);
  ASSERT_FALSE(result.ok());
  // rfind from position 0 tests that the message starts with this prefix.
  EXPECT_EQ(result.error().rfind("Could not reach the update server: ", 0), 0u) << result.error();
}

TEST_F(UpdaterTest, InstallsASignedUpdateAndNamesItForTheRestart) {
  const std::string package = new_package();
  offer("0.6.0", package, sign(package, "0.6.0"));
  auto updater = service();
  const auto offered = check(*updater);
  ASSERT_TRUE(offered.ok() && offered.value()) << (offered.ok() ? "no offer" : offered.error());

  const auto installed = download_and_install(*updater, offered.value()->handle);
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The service names the new executable for the restart through its callback but starts nothing
  // itself.
  EXPECT_EQ(restart_into, layout.executable("0.6.0"));
  EXPECT_EQ(fs::read_symlink(layout.current()), "versions/0.6.0");
  EXPECT_EQ(fs::read_symlink(layout.previous()), "versions/0.5.9");
  // Progress came in steps up to the whole package, and the download is gone.
  ASSERT_GT(progress.size(), 2u);
  EXPECT_EQ(progress.back().first, package.size());
  EXPECT_EQ(progress.back().second, package.size());
  EXPECT_TRUE(fs::is_empty(dir / "cache"));

  // The new version's first start removes the old one.
  Settings settings{server.url("/api/update"), "", "0.6.0", restart_into.value(), layout, dir / "cache"};
  UpdaterService restarted(loop, http, settings, [](const fs::path&) {});
  restarted.confirm_started();
  EXPECT_FALSE(fs::exists(layout.versions() / "0.5.9"));
}

TEST_F(UpdaterTest, DownloadThenInstallInTwoSteps) {
  const std::string package = new_package();
  offer("0.6.0", package, sign(package, "0.6.0", true));  // a legacy signature
  auto updater = service();
  const auto offered = check(*updater);
  ASSERT_TRUE(offered.ok() && offered.value());
  const std::uint64_t handle = offered.value()->handle;

  // Install needs the result of a download first; the handle alone is refused with this message.
  const auto early = wait<core::Unit>([&](auto done) { updater->install(handle, std::nullopt, done); });
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "Update.install called before Update.download");

  const auto downloaded = wait<std::uint64_t>([&](auto done) { updater->download(handle, nullptr, done); });
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_FALSE(fs::is_empty(dir / "cache"));
  // The value that download delivered is passed on to install.
  const auto installed = wait<core::Unit>([&](auto done) { updater->install(handle, downloaded.value(), done); });
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(fs::read_symlink(layout.current()), "versions/0.6.0");

  // Closed handles are gone.
  updater->close(handle);
  const auto closed = wait<std::uint64_t>([&](auto done) { updater->download(handle, nullptr, done); });
  EXPECT_FALSE(closed.ok());
}

// Each refusal leaves the running version current and nothing of the update behind.
TEST_F(UpdaterTest, RefusesUpdatesThatAreNotExactlyWhatWasSigned) {
  const std::string package = new_package();
  std::string tampered = package;
  // Flipping one byte in the middle keeps the size but breaks the signature.
  tampered[tampered.size() / 2] ^= 0x55;
  // A package with an entry that climbs out of its folder, validly signed, so only the path check
  // can refuse it.
  testing::write_package(
      dir / "escape.tar.gz",
      {{"bin/velomir", "#!/bin/sh\n", testing::PackageEntry::Kind::file, 0755}, {"../../escape", "x"}});
  const std::string escaping = testing::read_file(dir / "escape.tar.gz");
  // In cut short, no length is sent, so the body ends with the connection. In connection lost, the
  // full length is announced but only half is sent. In shorter than announced, a correct length is
  // sent for half the package while the manifest announces the whole.
  const struct {
    const char* name;
    std::string served;     // the package bytes served
    std::string signature;  // in the manifest
    std::uint64_t size;     // announced in the manifest
    std::string content_length;
    const char* error;
  } cases[] = {
      {"no signature", package, "", package.size(), {}, "The update has no signature"},
      {"garbled signature",
       package,
       "untrusted comment: x\nnot base64\n",
       package.size(),
       {},
       "not a minisign signature"},
      {"tampered package", tampered, sign(package, "0.6.0"), package.size(), {}, "does not match the downloaded"},
      {"signed by another key",
       package,
       sign(package, "0.6.0", false, &other_secret),
       package.size(),
       {},
       "signed with another key"},
      {"an old package offered as new",
       package,
       sign(package, "0.5.1"),
       package.size(),
       {},
       "signed as version 0.5.1, not as the offered version 0.6.0"},
      {"cut short", package.substr(0, package.size() / 2), sign(package, "0.6.0"), package.size(), "none",
       "The download of the update was cut short: "},
      {"shorter than announced",
       package.substr(0, package.size() / 2),
       sign(package, "0.6.0"),
       package.size(),
       {},
       "not the size the update server announced"},
      {"connection lost", package.substr(0, package.size() / 2), sign(package, "0.6.0"), package.size(),
       std::to_string(package.size()), "The download of the update was cut short after"},
      {"larger than announced",
       package + "more",
       sign(package, "0.6.0"),
       package.size(),
       {},
       "not the size the update server announced"},
      {"paths leaving the version's folder",
       escaping,
       sign(escaping, "0.6.0"),
       escaping.size(),
       {},
       "would leave the version's folder"},
  };
  for (const auto& test : cases) {
    // offer writes a correct manifest and package; the announced size and the served bytes are
    // then overwritten with the case's values.
    offer("0.6.0", package, test.signature);
    auto manifest = nlohmann::json::parse(updates.answers["/api/update"].body);
    manifest["packages"][platform_name()]["size"] = test.size;
    updates.set("/api/update", {200, manifest.dump(), {}});
    updates.set("/packages/velomir.tar.gz", {200, test.served, test.content_length});
    // A fresh service for each case, so nothing fetched by an earlier case carries over.
    auto updater = service();
    const auto offered = check(*updater);
    ASSERT_TRUE(offered.ok() && offered.value()) << test.name;
    const auto result = download_and_install(*updater, offered.value()->handle);
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_NE(result.error().find(test.error), std::string::npos) << test.name << ": " << result.error();
    EXPECT_EQ(fs::read_symlink(layout.current()), "versions/0.5.9") << test.name;
    // Exactly one entry may remain in versions: the 0.5.9 folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(layout.versions()), fs::directory_iterator()), 1) << test.name;
    EXPECT_FALSE(restart_into) << test.name;
    // The cache folder may never have been created.
    EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache")) << test.name;
  }
  // Neither the scratch folder nor the layout root may hold the escaping entry.
  EXPECT_FALSE(fs::exists(dir / "escape"));
  EXPECT_FALSE(fs::exists(layout.root() / "escape"));
}

// A signature from another key is refused before anything is fetched, so the package path is never
// requested.
TEST_F(UpdaterTest, SignatureFailuresBeforeTheDownloadFetchNothing) {
  const std::string package = new_package();
  offer("0.6.0", package, sign(package, "0.6.0", false, &other_secret));
  auto updater = service();
  const auto offered = check(*updater);
  ASSERT_TRUE(offered.ok() && offered.value());
  EXPECT_FALSE(download_and_install(*updater, offered.value()->handle).ok());
  EXPECT_EQ(updates.count("/packages/velomir.tar.gz"), 0);
}

// Running from /usr/bin makes this a system install. The offer is still made but marked as package
// managed, and installing is refused without touching the current link.
TEST_F(UpdaterTest, SystemInstallsAreLeftToThePackageManager) {
  const std::string package = new_package();
  offer("0.6.0", package, sign(package, "0.6.0"));
  Settings settings{server.url("/api/update"),
                    [] {
                      const std::string key = testing::read_file(kData / "update-test.pub");
                      return to_base64(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
                    }(),
                    "0.5.9",
                    "/usr/bin/velomir",
                    layout,
                    dir / "cache"};
  UpdaterService updater(loop, http, settings, [](const fs::path&) {});
  EXPECT_EQ(updater.install_kind(), InstallKind::system);
  const auto offered = check(updater);
  ASSERT_TRUE(offered.ok() && offered.value());
  EXPECT_TRUE(offered.value()->package_managed);
  const auto result = download_and_install(updater, offered.value()->handle);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("package manager"), std::string::npos) << result.error();
  EXPECT_EQ(fs::read_symlink(layout.current()), "versions/0.5.9");
}

}  // namespace
}  // namespace velomir::updater
