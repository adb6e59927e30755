// velomir_guide_read [FILE]: reads a guide (FILE, or standard input) as the host's guide service
// does and writes its compact form to standard output. Exit status: 0 read, 2 refused (entity
// limits), 3 failed (damaged or too large), 4 unsupported (the page reads such a document
// itself); the reason goes to standard error.
#include <cstdio>
#include <vector>

#include "services/guide/guide_document.hpp"

int main(int argc, char** argv) {
  std::FILE* input = argc > 1 ? std::fopen(argv[1], "rb") : stdin;
  if (input == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  velomir::guide::GuideDocument document;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), input);
    if (got == 0) break;
    if (!document.feed(std::span(buffer.data(), got))) break;
  }
  if (input != stdin) std::fclose(input);
  const auto result = document.finish();
  switch (result.outcome) {
    case velomir::guide::Outcome::ok:
      std::fwrite(result.compact.data(), 1, result.compact.size(), stdout);
      return 0;
    case velomir::guide::Outcome::refused:
      std::fprintf(stderr, "refused: %s\n", result.message.c_str());
      return 2;
    case velomir::guide::Outcome::failed:
      std::fprintf(stderr, "failed: %s\n", result.message.c_str());
      return 3;
    case velomir::guide::Outcome::unsupported:
      std::fprintf(stderr, "unsupported: %s\n", result.message.c_str());
      return 4;
  }
  return 1;
}
