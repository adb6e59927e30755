/*
 * Carries out the file service with POSIX calls and std::filesystem: whole-file reads as bytes,
 * UTF-8 text or lines, folder listing and creation, existence checks, and a replacing write.
 * Failures become core::Error values built by failure(). The write opens the target's folder once
 * and creates a temporary file relative to it under a name that did not exist yet. It then writes,
 * flushes and renames that file over the target, and deletes it on any failure after it was
 * created.
 */
#include "services/files/files_service.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "services/core/utf8.hpp"

namespace velomir::files {
namespace fs = std::filesystem;
namespace {

// Builds the message the page shows: action "read", path "/a.txt" and reason "it is a folder"
// give: Could not read "/a.txt": it is a folder.
core::Error failure(const char* action, const std::string& path, const std::string& reason) {
  return core::Error{std::string("Could not ") + action + " \"" + path + "\": " + reason};
}

// How many names the write tries, each already existing, before it gives up.
constexpr int kTemporaryNameAttempts = 100;

// Closes the descriptor it owns.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  [[nodiscard]] int get() const { return fd_; }
  // Gives up ownership without closing, so the caller can close the descriptor itself and check
  // the result.
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The process's umask, read without changing it (umask(2) can only set it).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is octal text after the tag; std::stoul skips the leading tab, so
    // "Umask:<tab>0022" yields 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// ".<name>.<16 random hex digits>.tmp" beside the target, so a leftover is
// recognisable and nobody can guess the name in advance.
std::string random_temporary_name(const std::string& target_name) {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw std::runtime_error("no random bytes for a temporary file name");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  // Cutting the target name to 200 bytes bounds the result at 1 + 200 + 1 + 16 + 4 = 222 bytes.
  std::string name = "." + target_name.substr(0, 200) + ".";
  for (const unsigned char byte : bytes) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0x0F];
  }
  return name + ".tmp";
}

core::Result<std::string> read_all(const std::string& path) {
  std::error_code error;
  // A folder is reported in plain words before any stream is opened on it.
  if (fs::is_directory(path, error)) return failure("read", path, "it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("read", path, std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() signals a read error; the eof and fail bits set by reaching the end are normal
  // here.
  if (in.bad()) return failure("read", path, std::strerror(errno));
  return bytes;
}

}  // namespace

core::Result<std::string> read_text_file(const std::string& path) {
  auto bytes = read_all(path);
  if (!bytes.ok()) return bytes;
  if (!core::is_utf8(bytes.value())) return failure("read", path, "it is not UTF-8 text");
  return bytes;
}

core::Result<core::Unit> write_text_file(const std::string& path, const std::string& contents) {
  return write_text_file(path, contents,
                         [name = fs::path(path).filename().string()] { return random_temporary_name(name); });
}

core::Result<core::Unit> write_text_file(const std::string& path, const std::string& contents,
                                         const std::function<std::string()>& next_temporary_name) {
  const fs::path target(path);
  const std::string name = target.filename().string();
  // A path such as "/a/b/" has no file name, and "." or ".." would name a folder entry, so none of
  // these is written.
  if (name.empty() || name == "." || name == "..") return failure("write", path, "it does not name a file");
  const std::string folder_path = target.has_parent_path() ? target.parent_path().string() : ".";
  // Every later step uses this descriptor, so all of them act on the folder opened here.
  const Descriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failure("write", path, std::strerror(errno));

  // The file replaced keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0666 & ~current_umask();
  struct stat existing {};
  // With AT_SYMLINK_NOFOLLOW only a regular file at the target lends its permission bits; a link,
  // a folder or no file keeps the default, e.g. 0644 under umask 022.
  if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 0777;
  }

  // O_EXCL | O_NOFOLLOW: a file or link planted under the chosen name is
  // never opened, truncated or followed; another name is tried instead.
  std::string temporary;
  Descriptor file;
  // Stops at the first name that could be created; EEXIST moves on to the next name, any other
  // error fails at once.
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !file; ++attempt) {
    temporary = next_temporary_name();
    file = Descriptor(
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) return failure("write", path, std::strerror(errno));
  }
  if (!file) return failure("write", path, "no unused temporary file name was found in its folder");

  // Deletes the temporary file so a failure leaves neither a leftover nor a changed target.
  const auto abandon = [&](const std::string& reason) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return failure("write", path, reason);
  };
  for (std::size_t written = 0; written < contents.size();) {
    // write may accept fewer bytes than asked; the loop resumes after them and retries when a
    // signal interrupts it.
    const ssize_t count = ::write(file.get(), contents.data() + written, contents.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return abandon(std::strerror(errno));
    written += static_cast<std::size_t>(count);
  }
  // Permissions and data are settled before the file takes the target's name, so the renamed file
  // is never seen still at 0600.
  if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0) return abandon(std::strerror(errno));
  // release() first, so the destructor does not close it again; a failed close is still reported.
  if (::close(file.release()) != 0) return abandon(std::strerror(errno));
  // The rename replaces the target in one step within the same folder.
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    return abandon(std::strerror(errno));
  }
  // The rename itself reaches the disk with the folder.
  ::fsync(folder.get());
  return core::Unit{};
}

core::Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  auto bytes = read_all(path);
  if (!bytes.ok()) return core::Error{bytes.error()};
  return std::vector<std::uint8_t>(bytes.value().begin(), bytes.value().end());
}

// Splits on \n and drops one trailing \r per line: "a\r\nb\n" gives ["a", "b"]; a final newline
// adds no empty line, and an empty file gives no lines.
core::Result<std::vector<std::string>> read_text_file_lines(const std::string& path) {
  auto text = read_text_file(path);
  if (!text.ok()) return core::Error{text.error()};
  std::vector<std::string> lines;
  const std::string& all = text.value();
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

core::Result<std::vector<DirEntry>> read_dir(const std::string& path) {
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return failure("list", path, error.message());
  std::vector<DirEntry> entries;
  // Entries come in the iterator's order, unsorted. is_directory and is_regular_file follow
  // symlinks while is_symlink does not, so a link to a folder has both flags set.
  for (const auto& entry : it) {
    DirEntry item;
    item.name = entry.path().filename().string();
    item.is_symlink = entry.is_symlink(error);
    item.is_directory = entry.is_directory(error);
    item.is_file = entry.is_regular_file(error);
    entries.push_back(std::move(item));
  }
  return entries;
}

core::Result<core::Unit> make_dir(const std::string& path, bool recursive) {
  std::error_code error;
  if (recursive) {
    fs::create_directories(path, error);
  } else if (!fs::create_directory(path, error) && !error) {
    return failure("create the folder", path, "it already exists");
  }
  if (error) return failure("create the folder", path, error.message());
  return core::Unit{};
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace velomir::files
