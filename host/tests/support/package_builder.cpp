/*
 * Builds package archives and files for tests. version_files describes the tree of one installed
 * version, with the given program text as the executable. write_package writes any list of entries
 * with libarchive as a pax-restricted tar, gzipped if asked, so tests can also build archives
 * holding links or fifos. scratch_folder picks a per-process working path, and read_file and
 * write_file move whole files as bytes.
 */
#include "support/package_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velomir::testing {

// Only "bin" and "bin/velomir" set kind and mode, both 0755; the other entries take PackageEntry's
// defaults.
std::vector<PackageEntry> version_files(const std::string& program_text) {
  using Kind = PackageEntry::Kind;
  return {
      {"bin", "", Kind::directory, 0755},
      {"bin/velomir", program_text, Kind::file, 0755},
      {"share/applications/org.velomir.Velomir.desktop",
       "[Desktop Entry]\nType=Application\nName=Velomir\nExec=velomir\nIcon=org.velomir.Velomir\n"},
      {"share/icons/hicolor/32x32/apps/org.velomir.Velomir.png", "PNG 32"},
      {"share/icons/hicolor/128x128/apps/org.velomir.Velomir.png", "PNG 128"},
      {"share/metainfo/org.velomir.Velomir.metainfo.xml", "<component/>\n"},
  };
}

// Throws runtime_error with libarchive's message if the file cannot be opened. Only regular-file
// entries get a size and data; the other kinds write a header alone.
void write_package(const std::filesystem::path& path, const std::vector<PackageEntry>& entries, bool gzip) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (gzip) archive_write_add_filter_gzip(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
    switch (item.kind) {
      case PackageEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.contents.size()));
        break;
      case PackageEntry::Kind::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      // For a symlink, contents is the link target, not data.
      case PackageEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.contents.c_str());
        break;
      // For a hard link, contents names the entry it links to; it is typed as a regular file but
      // no data is written.
      case PackageEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.contents.c_str());
        break;
      case PackageEntry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    if (item.kind == PackageEntry::Kind::file) archive_write_data(writer, item.contents.data(), item.contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Prefers /dev/shm when it is a writable directory, otherwise the system temp directory. The
// process id separates parallel runs: name "update" in process 4242 gives "/dev/shm/update-4242".
// The folder is not created here.
std::filesystem::path scratch_folder(const std::string& name) {
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  const bool in_memory = std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0;
  const auto base = in_memory ? memory : std::filesystem::temp_directory_path();
  return base / (name + "-" + std::to_string(::getpid()));
}

// A file that cannot be opened yields an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Missing parent folders are created first, and an existing file is overwritten.
void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace velomir::testing
