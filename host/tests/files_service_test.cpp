/*
 * Exercises the files service against a per-process folder under the system temp directory. It
 * covers whole-file text writes that replace the target through a temporary name, and reads that
 * report missing files, folders and non-UTF-8 content. It also covers line splitting, folder
 * creation and listing, and the path grants that decide which paths a page may use. The fixture
 * creates the folder before each test and removes it afterwards, so directory counts taken inside
 * a test see only what that test made. Several tests pass write_text_file a name generator to
 * choose which temporary names it tries first.
 */
#include "services/files/files_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "services/files/path_grants.hpp"

namespace velomir::files {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // create_directories does not fail on a path that already exists, so a folder left from an
  // earlier run is simply reused.
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // Named by process id, so concurrent test processes on one machine use separate folders; every
  // test in this process reuses the same name and relies on TearDown having emptied it.
  fs::path dir = fs::temp_directory_path() / ("velomir-files-" + std::to_string(::getpid()));
};

TEST_F(FilesTest, WriteThenReadText) {
  const std::string path = (dir / "favorites.json").string();
  ASSERT_TRUE(write_text_file(path, "{\n  \"version\": 1\n}\n").ok());
  EXPECT_EQ(read_text_file(path).value(), "{\n  \"version\": 1\n}\n");
  ASSERT_TRUE(write_text_file(path, "short").ok());  // replaces, no leftovers
  EXPECT_EQ(read_text_file(path).value(), "short");
  // Exactly one entry after two writes: neither write left its temporary file beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Names handed out in order, then the random ones.
std::function<std::string()> names(std::vector<std::string> first, const std::string& target) {
  // Held through a shared_ptr so every copy of the returned std::function pops from the same list;
  // a captured vector would be copied with the function, and each copy would restart from the
  // first name.
  auto queue = std::make_shared<std::vector<std::string>>(std::move(first));
  return [queue, target] {
    // Once the given names run out, each call returns the same hidden name built from the target
    // and the pid, e.g. ".favorites.json.fresh-1234.tmp" for pid 1234, where no case plants
    // anything.
    if (queue->empty()) return "." + target + ".fresh-" + std::to_string(::getpid()) + ".tmp";
    auto next = queue->front();
    queue->erase(queue->begin());
    return next;
  };
}

std::string contents_of(const fs::path& path) {
  // Reads raw bytes in binary mode; a file that cannot be opened gives an empty string rather than
  // an error, so callers just compare against expected text.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile) {
  const std::string path = (dir / "favorites.json").string();
  ASSERT_TRUE(write_text_file(path, "old").ok());
  // Every temporary name is taken: the write cannot happen, and says so.
  fs::create_directories(dir / "taken");
  // The generator always answers "taken", a folder the write cannot open as a file, so every
  // attempt collides and the call has to give up.
  const auto result = write_text_file(path, "new", [] { return std::string("taken"); });
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("Could not write \"" + path + "\""), std::string::npos) << result.error();
  EXPECT_EQ(read_text_file(path).value(), "old");
  // Two entries, the untouched target and the taken folder, so the failed write left no temporary
  // file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // Two parent folders are missing: the write does not create them, and its error names the file.
  const auto missing_folder = write_text_file((dir / "no" / "such" / "file.json").string(), "x");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_NE(missing_folder.error().find("file.json"), std::string::npos);
}

// Another local user who can write to the folder plants links and files
// where the temporary file would go, or at the target itself.
TEST_F(FilesTest, PlantedLinksAndFilesAreNeverFollowedOrTouched) {
  const fs::path victim = dir / "victim.txt";
  const fs::path planted = dir / ".favorites.json.planted";
  const fs::path old_fixed_name = dir / ".favorites.json.velomir-tmp";
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> plant;
    std::vector<std::string> temporary_names;
  };
  const Case cases[] = {
      {"a link at the old fixed temporary name",
       [&](const fs::path&) { fs::create_symlink(victim, old_fixed_name); },
       {}},
      {"a link at the first name tried",
       [&](const fs::path&) { fs::create_symlink(victim, dir / ".link.tmp"); },
       {".link.tmp"}},
      {"a dangling link at the first name tried",
       [&](const fs::path&) { fs::create_symlink(dir / "nowhere", dir / ".dangling.tmp"); },
       {".dangling.tmp"}},
      {"a file at the first two names tried",
       [&](const fs::path&) {
         std::ofstream(planted) << "planted";
         std::ofstream(dir / ".second.tmp") << "planted";
       },
       {".favorites.json.planted", ".second.tmp"}},
      {"a link at the target", [&](const fs::path& target) { fs::create_symlink(victim, target); }, {}},
  };
  for (const auto& test : cases) {
    // Each case starts from an empty folder holding only the victim, so links planted by one case
    // cannot affect the next.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(victim) << "secret";
    const fs::path target = dir / "favorites.json";
    // Planting happens before the write, so the write meets the link or file already in place.
    test.plant(target);
    const auto result =
        write_text_file(target.string(), "{\"version\":1}", names(test.temporary_names, "favorites.json"));
    ASSERT_TRUE(result.ok()) << test.name << ": " << result.error();
    EXPECT_EQ(contents_of(victim), "secret") << test.name;
    // A link at the target must end up replaced by a regular file, never written through to the
    // victim.
    EXPECT_FALSE(fs::is_symlink(target)) << test.name;
    EXPECT_EQ(contents_of(target), "{\"version\":1}") << test.name;
    // Only the case that plants this file creates it; in the other cases the check is skipped.
    if (fs::exists(planted)) {
      EXPECT_EQ(contents_of(planted), "planted") << test.name;
    }
    // The old fixed-name link must survive unchanged, still pointing at the victim.
    if (fs::is_symlink(old_fixed_name)) {
      EXPECT_EQ(fs::read_symlink(old_fixed_name), victim) << test.name;
    }
  }
}

TEST_F(FilesTest, ReplacedFileKeepsItsPermissions) {
  const fs::path target = dir / "private.json";
  std::ofstream(target) << "old";
  // Mode 0600, so the check below can see that the replacement carries exactly these bits.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_text_file(target.string(), "new").ok());
  // Masking with perms::all drops the set-id and sticky bits, so only the nine read, write and
  // execute bits are compared.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(contents_of(target), "new");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A dialog grants one path; the page may use exactly that file, however it
// spells it, but never reach through a link or "..".
TEST_F(FilesTest, GrantsCompareCanonicalPaths) {
  fs::create_directories(dir / "granted");
  fs::create_directories(dir / "elsewhere");
  std::ofstream(dir / "granted" / "a.json") << "granted";
  std::ofstream(dir / "elsewhere" / "a.json") << "elsewhere";
  // granted/link leads to elsewhere, so paths through it reach the other a.json.
  fs::create_symlink(dir / "elsewhere", dir / "granted" / "link");
  fs::create_symlink(dir / "granted", dir / "alias");
  // moving points at granted for now; the end of the test repoints it.
  fs::create_symlink(dir / "granted", dir / "moving");

  PathGrants grants;
  grants.grant((dir / "granted" / "a.json").string());
  // Nothing creates b.json, yet the grant is expected to hold as long as the folder link stays as
  // it was.
  grants.grant((dir / "moving" / "b.json").string());
  grants.grant((dir / "granted" / "link" / ".." / "c.json").string());  // never granted: ".."
  grants.grant("relative.json");                                        // never granted: relative

  // Built from the canonical folder, since the temp directory path may itself pass through a link;
  // every allowed spelling must resolve to this one string.
  const std::string canonical = (fs::canonical(dir) / "granted" / "a.json").string();
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {(dir / "granted" / "a.json").string(), true},
      {dir.string() + "/granted//a.json", true},
      {dir.string() + "/granted/./a.json", true},
      {(dir / "alias" / "a.json").string(), true},  // the same file through a link the user could follow too
      {(dir / "granted" / "link" / ".." / "a.json").string(), false},
      {(dir / "granted" / ".." / "granted" / "a.json").string(), false},
      {(dir / "granted" / "link" / "a.json").string(), false},
      {(dir / "elsewhere" / "a.json").string(), false},
      {(dir / "granted" / "c.json").string(), false},
      {"relative.json", false},
      {"granted/a.json", false},
  };
  // Spellings with "//" or "./" and the alias link are accepted, while any ".." is rejected even
  // when it names the granted file again, and relative paths never match.
  for (const auto& test : cases) {
    EXPECT_EQ(grants.contains(test.path), test.allowed) << test.path;
    if (test.allowed) {
      EXPECT_EQ(grants.resolve(test.path), canonical) << test.path;
    }
  }

  // A folder swapped for a link after the dialog no longer matches.
  EXPECT_TRUE(grants.contains((dir / "moving" / "b.json").string()));
  // Repointing moving at elsewhere changes what b.json resolves to, so the earlier grant no longer
  // covers it.
  fs::remove(dir / "moving");
  fs::create_symlink(dir / "elsewhere", dir / "moving");
  EXPECT_FALSE(grants.contains((dir / "moving" / "b.json").string()));
  // Moving the real folder away and putting a link to elsewhere in its place makes the same
  // spelling name a different file.
  fs::rename(dir / "granted", dir / "granted-before");
  fs::create_symlink(dir / "elsewhere", dir / "granted");
  EXPECT_FALSE(grants.contains((dir / "granted" / "a.json").string()));
}

TEST_F(FilesTest, ReadErrorsAreClear) {
  const std::string binary = (dir / "binary.json").string();
  // Four bytes written in binary mode; the text reader refuses them, while read_file at the end
  // returns them unchanged.
  std::ofstream(binary, std::ios::binary) << "\xFF\xFE{}";
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {(dir / "missing.json").string(), "No such file"},
      {dir.string(), "it is a folder"},
      {binary, "not UTF-8 text"},
  };
  // Each error text only has to contain its fragment; the full message is printed on failure to
  // show the actual wording.
  for (const auto& test : cases) {
    const auto result = read_text_file(test.path);
    ASSERT_FALSE(result.ok()) << test.path;
    EXPECT_NE(result.error().find(test.expected), std::string::npos) << result.error();
  }
  EXPECT_EQ(read_file(binary).value().size(), 4u);  // bytes are bytes
}

TEST_F(FilesTest, LinesDirectoriesAndExistence) {
  const std::string path = (dir / "list.txt").string();
  // Mixes CRLF and LF endings, an empty line and a last line with no newline; the expected list
  // shows the CR dropped, the empty line kept and the unterminated last line kept.
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\n\nthree";
  EXPECT_EQ(read_text_file_lines(path).value(), (std::vector<std::string>{"one", "two", "", "three"}));

  const std::string nested = (dir / "a" / "b").string();
  // Without the recursive flag, the missing parent a makes creation fail.
  EXPECT_FALSE(make_dir(nested, false).ok());
  EXPECT_TRUE(make_dir(nested, true).ok());
  EXPECT_FALSE(make_dir(nested, false).ok());  // already there
  EXPECT_TRUE(exists(nested));
  EXPECT_FALSE(exists((dir / "nothing").string()));

  // Two entries, the folder a made above and list.txt; the order read_dir returns is not relied
  // on, so they are sorted by name, which puts "a" first.
  auto entries = read_dir(dir.string()).value();
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_TRUE(entries[1].is_file);
}

}  // namespace
}  // namespace velomir::files
