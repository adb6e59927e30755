// Makes update signing keys and signs update packages in the minisign
// formats the updater checks (services/updater/minisign.hpp). Tests and the
// demo provider use it with the test key; maintainers may use it, or
// minisign itself, with the project's key, which never enters the repository.
//
//   velomir-sign-update generate <secret key file> <public key file>
//   velomir-sign-update sign [--legacy] [--trusted-comment <text>] <secret key file> <package> <version>
//   velomir-sign-update public-key-setting <public key file>
//
// `sign` prints the signature file's text; its trusted comment names the
// package's version, which the updater requires to match the offered one.
// Secret keys are written unencrypted: keep them outside the repository.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "services/updater/minisign.hpp"
#include "update_signing.hpp"

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "velomir-sign-update: " << message << '\n';
  std::exit(1);
}

void write_new_file(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) die("cannot create " + path + ": " + std::strerror(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) die("cannot write " + path);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int usage() {
  std::cerr
      << "usage: velomir-sign-update generate <secret key file> <public key file>\n"
         "       velomir-sign-update sign [--legacy] [--trusted-comment <text>] <secret key> <package> <version>\n"
         "       velomir-sign-update public-key-setting <public key file>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velomir;
  if (!updater::sodium_ready()) die("libsodium failed to start");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "generate") {
    const auto key = signing::generate_key();
    write_new_file(args[1], key.secret_file, 0600);
    write_new_file(args[2], key.public_file, 0644);
    std::cout << "Key " << key.id << ": secret key in " << args[1] << ", public key in " << args[2] << '\n';
    return 0;
  }
  if (args.size() == 2 && args[0] == "public-key-setting") {
    const std::string text = read_text(args[1]);
    if (!updater::parse_public_key(text).ok()) die(args[1] + " is not a minisign public key");
    std::cout << updater::to_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) << '\n';
    return 0;
  }
  if (args.empty() || args[0] != "sign") return usage();
  bool legacy = false;
  std::string trusted_comment;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--legacy") {
      legacy = true;
    } else if (args[i] == "--trusted-comment" && i + 1 < args.size()) {
      trusted_comment = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 3) return usage();
  const auto key = signing::parse_secret_key(read_text(rest[0]));
  if (!key.ok()) die(rest[0] + " is " + key.error());
  std::ifstream package(rest[1], std::ios::binary);
  if (!package) die("cannot read " + rest[1]);
  if (trusted_comment.empty()) {
    trusted_comment = signing::trusted_comment_for(std::filesystem::path(rest[1]).filename().string(), rest[2], legacy);
  }
  std::cout << signing::sign(key.value(), package, legacy, trusted_comment);
  return 0;
}
