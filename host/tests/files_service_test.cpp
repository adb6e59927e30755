#include "services/files/files_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace velomir::files {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir = fs::temp_directory_path() / ("velomir-files-" + std::to_string(::getpid()));
};

TEST_F(FilesTest, WriteThenReadText) {
  const std::string path = (dir / "favorites.json").string();
  ASSERT_TRUE(write_text_file(path, "{\n  \"version\": 1\n}\n").ok());
  EXPECT_EQ(read_text_file(path).value(), "{\n  \"version\": 1\n}\n");
  ASSERT_TRUE(write_text_file(path, "short").ok());  // replaces, no leftovers
  EXPECT_EQ(read_text_file(path).value(), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile) {
  const std::string path = (dir / "favorites.json").string();
  ASSERT_TRUE(write_text_file(path, "old").ok());
  // Block the temporary file's name so that the write cannot happen.
  fs::create_directories(dir / ".favorites.json.velomir-tmp");
  const auto result = write_text_file(path, "new");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("Could not write \"" + path + "\""), std::string::npos) << result.error();
  EXPECT_EQ(read_text_file(path).value(), "old");

  const auto missing_folder = write_text_file((dir / "no" / "such" / "file.json").string(), "x");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_NE(missing_folder.error().find("file.json"), std::string::npos);
}

TEST_F(FilesTest, ReadErrorsAreClear) {
  const std::string binary = (dir / "binary.json").string();
  std::ofstream(binary, std::ios::binary) << "\xFF\xFE{}";
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {(dir / "missing.json").string(), "No such file"},
      {dir.string(), "it is a folder"},
      {binary, "not UTF-8 text"},
  };
  for (const auto& test : cases) {
    const auto result = read_text_file(test.path);
    ASSERT_FALSE(result.ok()) << test.path;
    EXPECT_NE(result.error().find(test.expected), std::string::npos) << result.error();
  }
  EXPECT_EQ(read_file(binary).value().size(), 4u);  // bytes are bytes
}

TEST_F(FilesTest, LinesDirectoriesAndExistence) {
  const std::string path = (dir / "list.txt").string();
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\n\nthree";
  EXPECT_EQ(read_text_file_lines(path).value(), (std::vector<std::string>{"one", "two", "", "three"}));

  const std::string nested = (dir / "a" / "b").string();
  EXPECT_FALSE(make_dir(nested, false).ok());
  EXPECT_TRUE(make_dir(nested, true).ok());
  EXPECT_FALSE(make_dir(nested, false).ok());  // already there
  EXPECT_TRUE(exists(nested));
  EXPECT_FALSE(exists((dir / "nothing").string()));

  auto entries = read_dir(dir.string()).value();
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_TRUE(entries[1].is_file);
}

}  // namespace
}  // namespace velomir::files
