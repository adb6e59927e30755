// Builds update packages (tar archives, gzip-compressed or not) for tests,
// including the malformed ones a hostile server could send.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velomir::testing {

struct PackageEntry {
  enum class Kind { file, directory, symlink, hardlink, fifo };
  std::string name;
  std::string contents;  // file contents, or the link target
  Kind kind = Kind::file;
  int mode = 0644;
};

// The files of a version as the build packs them: program, desktop entry, icon, metainfo.
std::vector<PackageEntry> version_files(const std::string& program_text);

void write_package(const std::filesystem::path& path, const std::vector<PackageEntry>& entries, bool gzip = true);

// A fresh folder for one test, on /dev/shm when there is one: install tests
// make and remove thousands of small files, which a disk makes slow.
std::filesystem::path scratch_folder(const std::string& name);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace velomir::testing
