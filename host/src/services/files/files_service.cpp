#include "services/files/files_service.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "services/core/utf8.hpp"

namespace velomir::files {
namespace fs = std::filesystem;
namespace {

core::Error failure(const char* action, const std::string& path, const std::string& reason) {
  return core::Error{std::string("Could not ") + action + " \"" + path + "\": " + reason};
}

core::Result<std::string> read_all(const std::string& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return failure("read", path, "it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("read", path, std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  const fs::path target(path);
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".velomir-tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return failure("write", path, std::strerror(errno));
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.flush();
    if (!out) {
      const std::string reason = std::strerror(errno);
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return failure("write", path, reason);
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return failure("write", path, error.message());
  }
  return core::Unit{};
}

core::Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  auto bytes = read_all(path);
  if (!bytes.ok()) return core::Error{bytes.error()};
  return std::vector<std::uint8_t>(bytes.value().begin(), bytes.value().end());
}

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
