// The file-system steps of an install, behind an interface so that tests can
// make any one of them fail and check that nothing is left half-installed.
// Every step reports failure as an error code and changes nothing it did not
// finish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace velomir::updater {

namespace fs = std::filesystem;

// A new regular file being written. Dropped without commit(), it is removed.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual std::error_code write(std::span<const std::uint8_t> bytes) = 0;
  // Flushes the file to disk and closes it.
  virtual std::error_code commit() = 0;
};

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates the directory; its parent must exist. Not an error if it exists.
  virtual std::error_code make_directory(const fs::path& path) = 0;
  // Creates a new directory with a unique name starting with `prefix` in `parent`.
  virtual std::error_code make_unique_directory(const fs::path& parent, const std::string& prefix,
                                                fs::path& created) = 0;
  // Creates a new file (never following or replacing an existing entry).
  virtual std::unique_ptr<FileWriter> create_file(const fs::path& path, bool executable, std::error_code& error) = 0;
  // Replaces `to` with `from` in one step.
  virtual std::error_code rename(const fs::path& from, const fs::path& to) = 0;
  // Swaps two entries of the same file system in one step.
  virtual std::error_code exchange(const fs::path& a, const fs::path& b) = 0;
  virtual std::error_code symlink(const fs::path& target, const fs::path& link) = 0;
  virtual std::error_code remove_all(const fs::path& path) = 0;
  virtual std::error_code sync_directory(const fs::path& path) = 0;
};

// The real file system.
FileOps& posix_file_ops();

}  // namespace velomir::updater
