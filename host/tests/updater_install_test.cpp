/*
 * Exercises the updater's installer in a scratch folder. It checks how a version is laid out for
 * the desktop, and that the previous version is kept until the new one confirms its start. It
 * checks that packages whose entries are not plain files inside the version folder are refused,
 * how the program was installed, and the launcher's fallback. FailingOps wraps the POSIX file
 * operations and numbers every call, so one test can fail each step in turn and compare the home
 * folder with a snapshot taken before. InstallTest points the layout into its scratch folder and
 * rebuilds the old and new packages before each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "services/updater/install.hpp"
#include "services/updater/package.hpp"
#include "support/package_builder.hpp"

namespace velomir::updater {
namespace {

using testing::PackageEntry;
using Kind = PackageEntry::Kind;

// Passes every step to the real file system, except step number `fail_at`
// (counted from 1), which fails as a full disk would. Nothing is flushed to
// disk: a test runs hundreds of installs.
class FailingOps final : public FileOps {
 public:
  // With the default of 0 no call ever fails: steps_ is incremented to 1 before its first
  // comparison, so it never equals 0.
  explicit FailingOps(int fail_at = 0) : fail_at_(fail_at) {}

  // Counts every call made so far, the failed one included; the step sweep compares it with
  // fail_at to learn whether the install got as far as the step meant to fail.
  [[nodiscard]] int steps() const { return steps_; }

  // Each override counts its step before anything else, so the failing step does no real work and
  // the later calls still go through unchanged.
  std::error_code make_directory(const fs::path& path) override {
    return step() ? full() : real().make_directory(path);
  }
  std::error_code make_unique_directory(const fs::path& parent, const std::string& prefix, fs::path& created) override {
    return step() ? full() : real().make_unique_directory(parent, prefix, created);
  }
  // Opens the file here rather than through the real operations, so that the Writer it returns can
  // count each write and commit as steps of their own.
  std::unique_ptr<FileWriter> create_file(const fs::path& path, bool executable, std::error_code& error) override {
    if (step()) {
      error = full();
      return nullptr;
    }
    // O_EXCL with O_NOFOLLOW refuses a path that already exists, a symbolic link included; the
    // mode is further narrowed by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0) {
      error = {errno, std::generic_category()};
      return nullptr;
    }
    return std::make_unique<Writer>(*this, fd, path);
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    return step() ? full() : real().rename(from, to);
  }
  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    return step() ? full() : real().exchange(a, b);
  }
  std::error_code symlink(const fs::path& target, const fs::path& link) override {
    return step() ? full() : real().symlink(target, link);
  }
  std::error_code remove_all(const fs::path& path) override { return step() ? full() : real().remove_all(path); }
  // Still counted as a step, so failing at a sync is covered even though nothing is flushed.
  std::error_code sync_directory(const fs::path& /*path*/) override { return step() ? full() : std::error_code(); }

 private:
  // Owns the open descriptor until commit. Destroying a Writer that was never committed closes and
  // unlinks its file, so a write or commit that fails leaves no partial file behind.
  struct Writer final : FileWriter {
    Writer(FailingOps& owner, int file, fs::path where) : ops(owner), fd(file), path(std::move(where)) {}
    ~Writer() override {
      if (fd < 0) return;
      ::close(fd);
      ::unlink(path.c_str());
    }
    // Every write call is one step, so a file written in several pieces takes several steps; a
    // short write is reported as an I/O error, not retried.
    std::error_code write(std::span<const std::uint8_t> bytes) override {
      if (ops.step()) return full();
      return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                 ? std::error_code()
                 : std::make_error_code(std::errc::io_error);
    }
    std::error_code commit() override {
      if (ops.step()) return full();  // the destructor removes the file
      ::close(fd);
      // Marks the file as committed, so the destructor keeps it instead of closing and unlinking
      // it.
      fd = -1;
      return {};
    }
    FailingOps& ops;
    int fd;
    fs::path path;
  };

  static FileOps& real() { return posix_file_ops(); }
  static std::error_code full() { return std::make_error_code(std::errc::no_space_on_device); }
  // Pre-increment numbers calls from 1. With fail_at 3, calls 1 and 2 pass, call 3 reports a full
  // disk, and calls 4 onward pass again because steps_ has gone past fail_at.
  bool step() { return ++steps_ == fail_at_; }

  int fail_at_;
  int steps_ = 0;
};

// Every entry below `root`: type, and link target or file contents.
std::map<std::string, std::string> snapshot(const fs::path& root, bool with_folders = true) {
  std::map<std::string, std::string> out;
  // Links are recorded by their target and not followed, since symlink_status is used and the
  // iterator does not descend through directory links by default. Keys are paths relative to root.
  // With with_folders false, folders are still walked into but not recorded, so only files and
  // links are compared.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    const std::string name = fs::relative(it->path(), root).string();
    if (fs::is_symlink(status)) {
      out[name] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      if (with_folders) out[name] = "folder";
    } else {
      out[name] = "file " + testing::read_file(it->path());
    }
  }
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  // Clears whatever an earlier run left, then aims data_home and bin_dir inside the scratch folder
  // so no install reaches the real home.
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    layout.data_home = dir / "home" / ".local" / "share";
    layout.bin_dir = dir / "home" / ".local" / "bin";
    testing::write_package(old_package, testing::version_files("#!/bin/sh\necho old\n"));
    testing::write_package(new_package, testing::version_files("#!/bin/sh\necho new\n"));
  }
  void TearDown() override { fs::remove_all(dir); }

  // The FailingOps here has fail_at 0, so every step goes to the real file system. parse_version's
  // result is dereferenced, so version must parse.
  core::Result<fs::path> install(const fs::path& package, const char* version, InstallOptions options = {}) {
    FailingOps never;
    return Installer(never, layout).install(package, *parse_version(version), options);
  }
  core::Result<fs::path> install(const fs::path& package, const char* version, FileOps& ops,
                                 InstallOptions options = {}) {
    return Installer(ops, layout).install(package, *parse_version(version), options);
  }

  // Members initialise in declaration order, so dir must stay above the two package paths built
  // from it.
  fs::path dir = testing::scratch_folder("velomir-install");
  fs::path old_package = dir / "old.tar.gz";
  fs::path new_package = dir / "new.tar.gz";
  InstallLayout layout;
};

TEST_F(InstallTest, LaysOutAVersionForTheDesktop) {
  const auto installed = install(old_package, "0.5.9");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.value(), layout.versions() / "0.5.9" / "bin" / "velomir");
  EXPECT_EQ(fs::read_symlink(layout.current()), "versions/0.5.9");
  EXPECT_EQ(current_version(layout), "0.5.9");
  // Uses symlink_status, so a previous link would count even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(layout.previous())));
  EXPECT_EQ(testing::read_file(layout.current() / "bin" / "velomir"), "#!/bin/sh\necho old\n");
  EXPECT_TRUE((fs::status(installed.value()).permissions() & fs::perms::owner_exec) != fs::perms::none);

  EXPECT_EQ(testing::read_file(layout.launcher()), launcher_script(layout));
  const fs::path entry = layout.data_home / "applications" / "org.velomir.Velomir.desktop";
  EXPECT_EQ(fs::read_symlink(entry), layout.current() / "user" / "org.velomir.Velomir.desktop");
  // The desktop entry starts the launcher, by its full path.
  EXPECT_NE(testing::read_file(entry).find("Exec=" + layout.launcher().string() + "\n"), std::string::npos)
      << testing::read_file(entry);
  for (const char* size : {"32x32", "128x128"}) {
    const fs::path icon = layout.data_home / "icons" / "hicolor" / size / "apps" / "org.velomir.Velomir.png";
    // Each icon holds the text PNG followed by its width; the size's first character picks which
    // width to expect.
    EXPECT_EQ(testing::read_file(icon), std::string("PNG ") + (size[0] == '3' ? "32" : "128")) << icon;
  }
  EXPECT_EQ(testing::read_file(layout.data_home / "metainfo" / "org.velomir.Velomir.metainfo.xml"), "<component/>\n");

  // Installing the same version again is refused unless asked for.
  const auto again = install(old_package, "0.5.9");
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("already installed"), std::string::npos) << again.error();
}

// A start confirms the new version only when the started path is that version's executable. Once
// it is confirmed, the previous link, the old version's folder and any leftover staging folder are
// removed.
TEST_F(InstallTest, KeepsThePreviousVersionUntilTheNewOneHasStarted) {
  ASSERT_TRUE(install(old_package, "0.5.9").ok());
  const auto installed = install(new_package, "0.6.0");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(fs::read_symlink(layout.current()), "versions/0.6.0");
  EXPECT_EQ(fs::read_symlink(layout.previous()), "versions/0.5.9");
  EXPECT_TRUE(fs::exists(layout.executable("0.5.9")));

  // A start of something else (a build folder's program) confirms nothing.
  confirm_started(layout, dir / "build" / "velomir");
  EXPECT_TRUE(fs::exists(layout.executable("0.5.9")));
  // A leftover staging folder, which the confirmation below must also remove.
  fs::create_directories(layout.versions() / ".staging-0.7.0-abcdef");

  confirm_started(layout, installed.value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(layout.previous())));
  EXPECT_FALSE(fs::exists(layout.versions() / "0.5.9"));
  EXPECT_FALSE(fs::exists(layout.versions() / ".staging-0.7.0-abcdef"));
  EXPECT_TRUE(fs::exists(layout.executable("0.6.0")));
}

// A failure at any one step leaves every file as it was: the running version
// stays current and nothing of the new one remains.
TEST_F(InstallTest, AFailureAtAnyStepLeavesNothingHalfInstalled) {
  // The reinstall case needs allow_reinstall, since installing the current version again is
  // otherwise refused.
  const struct {
    const char* name;
    bool installed_before;
    const char* version;
    InstallOptions options;
  } cases[] = {
      {"first install", false, "0.6.0", {}},
      {"update", true, "0.6.0", {}},
      {"reinstall of the current version", true, "0.5.9", {.allow_reinstall = true}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Rebuilds home from nothing before every attempt, so each failing step starts from the same
    // state; home is created last so that a first install still has a folder to snapshot.
    const auto fresh = [&] {
      fs::remove_all(dir / "home");
      if (test.installed_before) {
        ASSERT_TRUE(install(old_package, "0.5.9").ok());
      }
      fs::create_directories(dir / "home");
    };
    fresh();
    // Folders a first install makes may stay; files and links may not.
    const auto before = snapshot(dir / "home", test.installed_before);
    // Fails step 1, then step 2, and so on. The sweep ends at the first fail_at the install never
    // reaches: an install of 40 steps fails at each of steps 1 to 40, then completes at fail_at
    // 41, where steps() is 40.
    for (int fail_at = 1;; ++fail_at) {
      fresh();
      FailingOps ops(fail_at);
      const auto result = install(new_package, test.version, ops, test.options);
      if (ops.steps() < fail_at) {
        ASSERT_TRUE(result.ok()) << result.error();
        // A complete install takes more than 15 counted steps; fewer would mean the wrapper does
        // not see the installer's work.
        EXPECT_GT(fail_at, 15) << "fewer steps than an install takes";
        break;
      }
      if (result.ok()) {
        // Only tidying after the switch can fail without failing the install.
        EXPECT_EQ(fs::read_symlink(layout.current()), fs::path("versions") / test.version) << "step " << fail_at;
        continue;
      }
      // ASSERT stops at the first failing step, so the message names one step rather than a
      // cascade.
      ASSERT_EQ(snapshot(dir / "home", test.installed_before), before)
          << "failed at step " << fail_at << ": " << result.error();
      // Bounds the sweep, so an install that never finishes cannot loop forever.
      ASSERT_LT(fail_at, 500) << "the install never succeeded";
    }
    EXPECT_EQ(fs::read_symlink(layout.current()), fs::path("versions") / test.version);
    EXPECT_EQ(testing::read_file(layout.current() / "bin" / "velomir"), "#!/bin/sh\necho new\n");
    // rfind from position 0 tests for the .staging prefix: after the final successful install, no
    // staging folder may be left.
    for (const auto& entry : fs::directory_iterator(layout.versions())) {
      EXPECT_NE(entry.path().filename().string().rfind(".staging", 0), 0u) << entry.path();
    }
  }
}

// Entry names are normalised: . parts, empty parts and a trailing slash drop away, so . alone
// gives an empty path. Any .. part is refused, even in bin/.., which would stay inside. Names that
// merely start with dots, such as ... or ..hidden, are kept. Absolute and empty names are refused.
TEST(PackagePaths, StayInsideTheVersionFolder) {
  const struct {
    const char* name;
    const char* expected;  // null: refused
  } cases[] = {
      {"bin/velomir", "bin/velomir"},
      {"./bin/velomir", "bin/velomir"},
      {"bin//velomir", "bin/velomir"},
      {"share/./icons/", "share/icons"},
      {".", ""},
      {"./", ""},
      {"..", nullptr},
      {"../escape", nullptr},
      {"bin/../../escape", nullptr},
      {"bin/..", nullptr},
      {"/etc/passwd", nullptr},
      {"", nullptr},
      {"a/.../b", "a/.../b"},
      {"..hidden", "..hidden"},
  };
  for (const auto& test : cases) {
    const auto result = checked_entry_path(test.name);
    if (test.expected == nullptr) {
      EXPECT_FALSE(result.ok()) << test.name;
    } else {
      ASSERT_TRUE(result.ok()) << test.name << ": " << result.error();
      EXPECT_EQ(result.value(), fs::path(test.expected)) << test.name;
    }
  }
  // A name of 1025 characters is refused.
  EXPECT_FALSE(checked_entry_path(std::string(1025, 'a')).ok());
}

TEST_F(InstallTest, RefusesPackagesThatAreNotJustFilesInsideTheirFolder) {
  ASSERT_TRUE(install(old_package, "0.5.9").ok());
  const auto before = snapshot(dir / "home");
  const auto with = [](std::vector<PackageEntry> extra) {
    auto entries = testing::version_files("#!/bin/sh\n");
    // Puts the extra entries after the first two, so each bad entry sits in the middle of an
    // otherwise complete package.
    entries.insert(entries.begin() + 2, extra.begin(), extra.end());
    return entries;
  };
  const struct {
    const char* name;
    std::vector<PackageEntry> entries;
    const char* error;
  } cases[] = {
      {"parent path", with({{"../../../escape", "x"}}), "would leave the version's folder"},
      {"parent path inside", with({{"share/../../escape", "x"}}), "would leave the version's folder"},
      {"absolute path", with({{"/tmp/velomir-escape", "x"}}), "absolute path"},
      {"symbolic link", with({{"share/link", "/etc", Kind::symlink}}), "link or a special file"},
      {"link then a file through it", with({{"out", "../../..", Kind::symlink}, {"out/escape", "x"}}),
       "link or a special file"},
      {"hard link", with({{"share/hard", "/etc/passwd", Kind::hardlink}}), "link or a special file"},
      {"named pipe", with({{"share/pipe", "", Kind::fifo}}), "link or a special file"},
      {"file twice", with({{"bin/velomir", "again", Kind::file, 0755}}), "appears twice"},
      {"file over a folder", with({{"share", "x"}}), "Could not create"},
      {"no program", {{"share/readme", "x"}}, "no bin/velomir program"},
      {"program not executable", {{"bin/velomir", "x", Kind::file, 0644}}, "no bin/velomir program"},
  };
  for (const auto& test : cases) {
    testing::write_package(dir / "bad.tar.gz", test.entries);
    const auto result = install(dir / "bad.tar.gz", "0.6.0");
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_NE(result.error().find(test.error), std::string::npos) << test.name << ": " << result.error();
    // After each refusal the home tree, folders included, equals the state after the 0.5.9
    // install.
    EXPECT_EQ(snapshot(dir / "home"), before) << test.name;
  }
  // The absolute-path entry must not have been written at its absolute location either.
  EXPECT_FALSE(fs::exists("/tmp/velomir-escape"));

  // Damaged archives: cut short, or not an archive at all.
  const std::string whole = testing::read_file(new_package);
  // Half of a valid package, and 4096 bytes that are no archive, must both be reported as damaged.
  for (const auto& [name, bytes] : {std::pair{"cut short", whole.substr(0, whole.size() / 2)},
                                    std::pair{"not an archive", std::string(4096, 'z')}}) {
    testing::write_file(dir / "bad.tar.gz", bytes);
    const auto result = install(dir / "bad.tar.gz", "0.6.0");
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_NE(result.error().find("damaged"), std::string::npos) << name << ": " << result.error();
    EXPECT_EQ(snapshot(dir / "home"), before) << name;
  }
  // An uncompressed archive is as good as a compressed one.
  testing::write_package(dir / "plain.tar", testing::version_files("#!/bin/sh\n"), false);
  EXPECT_TRUE(install(dir / "plain.tar", "0.6.0").ok());
}

// Paths under the layout count as user installs, whether reached through the versions folder or
// the current link. /usr/bin counts as a system install, and anything else, such as a build
// folder, as portable.
TEST_F(InstallTest, KnowsHowItWasInstalled) {
  ASSERT_TRUE(install(old_package, "0.5.9").ok());
  EXPECT_EQ(install_kind(layout.executable("0.5.9"), layout), InstallKind::user);
  EXPECT_EQ(install_kind(layout.current() / "bin" / "velomir", layout), InstallKind::user);
  EXPECT_EQ(install_kind("/usr/bin/velomir", layout), InstallKind::system);
  EXPECT_EQ(install_kind(dir / "build" / "velomir", layout), InstallKind::portable);
}

// The launcher puts the previous version back when a new one fails before it has started once.
TEST_F(InstallTest, LauncherGoesBackWhenANewVersionFailsToStart) {
  const fs::path ran = dir / "ran";
  // Each fake program appends its name and arguments to ran and exits with the given status, so
  // the file shows which versions the launcher started and in what order.
  const auto program = [&](const char* name, int status) {
    return "#!/bin/sh\necho " + std::string(name) + " \"$@\" >> '" + ran.string() + "'\nexit " +
           std::to_string(status) + "\n";
  };
  const auto run_launcher = [&] {
    // Passes --flag to check that the launcher forwards its arguments; stderr is discarded.
    const std::string command = "/bin/sh '" + layout.launcher().string() + "' --flag 2>/dev/null";
    const int status = std::system(command.c_str());
    // Gives -1 when the shell did not exit normally, for example when killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // When a new version fails before it ever confirmed, the launcher runs the old one, returns the
  // old one's status 0, and makes it current again. Once the new version has confirmed, its
  // failure status 3 is passed through and it stays current.
  const struct {
    const char* name;
    int new_status;
    bool confirmed;
    int launcher_status;
    const char* ran;
    const char* current;
  } cases[] = {
      {"new version starts", 0, false, 0, "new --flag\n", "versions/0.6.0"},
      {"new version fails before it started once", 3, false, 0, "new --flag\nold --flag\n", "versions/0.5.9"},
      {"confirmed version fails later", 3, true, 3, "new --flag\n", "versions/0.6.0"},
  };
  for (const auto& test : cases) {
    // Every case starts from an empty home and no ran file, since the programs append to it.
    fs::remove_all(dir / "home");
    fs::remove(ran);
    testing::write_package(old_package, testing::version_files(program("old", 0)));
    testing::write_package(new_package, testing::version_files(program("new", test.new_status)));
    ASSERT_TRUE(install(old_package, "0.5.9").ok());
    const auto installed = install(new_package, "0.6.0");
    ASSERT_TRUE(installed.ok());
    if (test.confirmed) confirm_started(layout, installed.value());
    EXPECT_EQ(run_launcher(), test.launcher_status) << test.name;
    EXPECT_EQ(testing::read_file(ran), test.ran) << test.name;
    EXPECT_EQ(fs::read_symlink(layout.current()), test.current) << test.name;
  }
}

}  // namespace
}  // namespace velomir::updater
