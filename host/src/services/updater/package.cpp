/*
 * Unpacks a tar update package, plain or gzip-compressed, into a version folder through FileOps,
 * and refuses anything that could write outside that folder or grow past set limits.
 * unpack_package reads the entries in order and passes each name through checked_entry_path.
 * Folders are created with make_parents, and regular files are streamed block by block into a
 * FileOps writer and then committed. The entry count and the unpacked byte total are checked
 * against UnpackLimits as they grow, so a refusal can come part way through, after earlier files
 * were written.
 */
#include "services/updater/package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>

namespace velomir::updater {
namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Uses libarchive's own explanation when there is one; archive_error_string can return null, hence
// the fallback text.
core::Error damaged(archive* reader) {
  const char* why = archive_error_string(reader);
  return core::Error{std::string("The update package is damaged: ") + (why != nullptr ? why : "unreadable archive")};
}

std::string describe(const std::error_code& error) { return error.message(); }

// Creates each folder on the way to `relative` below `root`.
core::Result<core::Unit> make_parents(FileOps& ops, const fs::path& root, const fs::path& relative,
                                      std::set<fs::path>& made) {
  // Only the parents of `relative` are created, so a file "bin/velomir" creates root/bin. `made`
  // remembers folders already created during this unpack, so each is made only once.
  fs::path path = root;
  for (const auto& part : relative.parent_path()) {
    path /= part;
    if (made.contains(path)) continue;
    if (const auto error = ops.make_directory(path)) {
      return core::Error{"Could not create the folder " + path.string() + ": " + describe(error)};
    }
    made.insert(path);
  }
  return core::Unit{};
}

}  // namespace

// Walks the name one slash at a time and drops empty and "." parts: "./bin//velomir" becomes
// bin/velomir, and "./" or "." becomes the empty path. The name quoted in errors is cut to 200
// characters so an over-long name does not bloat the message.
core::Result<fs::path> checked_entry_path(std::string_view name, std::size_t max_length) {
  const auto refuse = [&](const char* why) {
    return core::Error{"The update package is refused: its entry \"" + std::string(name.substr(0, 200)) + "\" " + why};
  };
  if (name.empty()) return refuse("has no name");
  if (name.size() > max_length) return refuse("has too long a name");
  if (name.front() == '/') return refuse("is an absolute path outside the version's folder");
  if (name.find('\0') != std::string_view::npos) return refuse("has a name with a NUL character");
  fs::path relative;
  std::string_view rest = name;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // ".." is refused wherever it appears, even where the path would stay inside, as in
    // "bin/../share".
    if (part == "..") return refuse("would leave the version's folder");
    if (!part.empty() && part != ".") relative /= std::string(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return relative;
}

core::Result<core::Unit> unpack_package(FileOps& ops, const fs::path& package, const fs::path& destination,
                                        const UnpackLimits& limits) {
  // ArchivePtr frees the reader on every return path.
  ArchivePtr reader(archive_read_new(), archive_read_free);
  if (!reader) return core::Error{"Could not read the update package: out of memory"};
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_none(reader.get());
  // The package file is read in 64 KiB blocks.
  if (archive_read_open_filename(reader.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return damaged(reader.get());
  }

  // `made` starts with the destination, which must already exist; `files` catches a file that is
  // named twice.
  std::set<fs::path> made{destination};
  std::set<fs::path> files;
  std::size_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_WARN is tolerated; only the lower codes, failed and fatal, stop the unpack.
    if (status < ARCHIVE_WARN) return damaged(reader.get());
    // Each header counts as soon as it is read, before its name or type is checked.
    if (++entries > limits.max_entries) return core::Error{"The update package is refused: it has too many entries"};

    const char* raw_name = archive_entry_pathname(entry);
    auto relative = checked_entry_path(raw_name != nullptr ? raw_name : "", limits.max_path_length);
    if (!relative.ok()) return core::Error{relative.error()};
    const fs::path target = destination / relative.value();
    const auto type = archive_entry_filetype(entry);

    // A hard link is refused by its link target, whatever type it reports; symlinks and device
    // nodes fail the type test.
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFDIR && type != AE_IFREG)) {
      return core::Error{"The update package is refused: its entry \"" + relative.value().string() +
                         "\" is a link or a special file; only folders and files are installed"};
    }
    if (type == AE_IFDIR) {
      if (relative.value().empty()) continue;
      // Appending a dummy "x" makes make_parents create the folder itself, because it only creates
      // the parents of its argument: "share/icons" creates share and share/icons.
      if (auto parents = make_parents(ops, destination, relative.value() / "x", made); !parents.ok()) return parents;
      continue;
    }
    if (relative.value().empty()) return core::Error{"The update package is refused: a file entry has no name"};
    if (files.contains(relative.value())) {
      return core::Error{"The update package is refused: \"" + relative.value().string() + "\" appears twice"};
    }
    if (auto parents = make_parents(ops, destination, relative.value(), made); !parents.ok()) return parents;

    std::error_code error;
    // Any execute bit (owner, group or other) makes the file executable; only this flag is passed
    // on from the entry's permissions.
    const bool executable = (archive_entry_perm(entry) & 0111) != 0;
    auto writer = ops.create_file(target, executable, error);
    if (!writer) return core::Error{"Could not create " + target.string() + ": " + describe(error)};
    // A name is recorded only after its file was created.
    files.insert(relative.value());
    std::uint64_t written = 0;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read < ARCHIVE_WARN) return damaged(reader.get());
      // `total` runs across all entries, so max_total_bytes caps the whole unpacked package, and
      // it is checked before the block is written.
      total += size;
      if (total > limits.max_total_bytes) return core::Error{"The update package is refused: it unpacks too large"};
      // Sparse entries would leave holes of unwritten bytes; packages have none.
      if (static_cast<std::uint64_t>(offset) != written) {
        return core::Error{"The update package is refused: \"" + relative.value().string() + "\" is a sparse file"};
      }
      if (const auto failed =
              writer->write(std::span(static_cast<const std::uint8_t*>(block), static_cast<std::size_t>(size)))) {
        return core::Error{"Could not write " + target.string() + ": " + describe(failed)};
      }
      written += size;
    }
    if (const auto failed = writer->commit()) {
      return core::Error{"Could not write " + target.string() + ": " + describe(failed)};
    }
  }
  return core::Unit{};
}

}  // namespace velomir::updater
