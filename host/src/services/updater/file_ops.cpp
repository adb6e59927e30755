/*
 * POSIX implementation of the updater's file operations. Files are created exclusively and written
 * through a PosixWriter, which removes its file unless commit succeeds. The other operations cover
 * directories, atomic rename and exchange, symlinks and directory fsync. posix_file_ops hands out
 * one shared instance.
 */
#include "services/updater/file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velomir::updater {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class PosixWriter final : public FileWriter {
 public:
  PosixWriter(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  // A writer still open here was never committed successfully, so its partial file is closed and
  // removed.
  ~PosixWriter() override {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  PosixWriter(const PosixWriter&) = delete;
  PosixWriter& operator=(const PosixWriter&) = delete;

  std::error_code write(std::span<const std::uint8_t> bytes) override {
    // write may take fewer bytes than asked: of 10 bytes, a write of 4 leaves a 6-byte span for
    // the next pass; EINTR retries.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
  }

  std::error_code commit() override {
    // fsync before close puts the content on disk before a later rename makes the file visible.
    const bool synced = ::fsync(fd_) == 0;
    const std::error_code error = synced ? std::error_code() : last_error();
    // A close failure is reported only when fsync succeeded; fd_ is cleared on every path so the
    // destructor never closes it again.
    if (::close(fd_) != 0 && !error) {
      fd_ = -1;
      ::unlink(path_.c_str());
      return last_error();
    }
    fd_ = -1;
    if (error) ::unlink(path_.c_str());
    return error;
  }

 private:
  int fd_;
  fs::path path_;
};

class PosixFileOps final : public FileOps {
 public:
  std::error_code make_directory(const fs::path& path) override {
    // EEXIST is accepted only if lstat, which does not follow links, finds a real directory; a
    // file or symlink gives not_a_directory.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
      return std::make_error_code(std::errc::not_a_directory);
    }
    return last_error();
  }

  std::error_code make_unique_directory(const fs::path& parent, const std::string& prefix, fs::path& created) override {
    // mkdtemp replaces the six X's with unique characters and creates the directory with mode
    // 0700; created is set only on success.
    std::string name_template = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name_template.data()) == nullptr) return last_error();
    created = name_template;
    return {};
  }

  std::unique_ptr<FileWriter> create_file(const fs::path& path, bool executable, std::error_code& error) override {
    // O_CREAT with O_EXCL fails if anything, including a symlink, already has the name; the mode
    // is further reduced by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0) {
      error = last_error();
      return nullptr;
    }
    error.clear();
    return std::make_unique<PosixWriter>(fd, path);
  }

  std::error_code rename(const fs::path& from, const fs::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
  }

  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    // RENAME_EXCHANGE swaps both names atomically; both must exist, and it is Linux-specific.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? std::error_code()
                                                                                       : last_error();
  }

  std::error_code symlink(const fs::path& target, const fs::path& link) override {
    return ::symlink(target.c_str(), link.c_str()) == 0 ? std::error_code() : last_error();
  }

  std::error_code remove_all(const fs::path& path) override {
    std::error_code error;
    // The error_code overload does not throw, and a missing path is not an error.
    fs::remove_all(path, error);
    return error;
  }

  std::error_code sync_directory(const fs::path& path) override {
    // Syncing the directory makes new entries and renames in it durable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : last_error();
    ::close(fd);
    return error;
  }
};

}  // namespace

FileOps& posix_file_ops() {
  // A function-local static is built once, on first call, and C++ makes that initialisation
  // thread-safe.
  static PosixFileOps ops;
  return ops;
}

}  // namespace velomir::updater
