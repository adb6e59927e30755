// libFuzzer target for the guide reader: the unpacking front, the text decoders and the XMLTV
// reader, fed once whole and once in pieces whose size the input's first byte picks, under small
// limits so a run spends its time on variety rather than on one large document. Both reads must
// agree, and a compact form must be one the cache would take back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/guide/guide_document.hpp"

namespace {

velomir::guide::DocumentResult read(std::span<const std::uint8_t> input, std::size_t piece) {
  velomir::guide::DocumentLimits limits;
  limits.entities = {100'000, 100'000};
  limits.unpacked_bytes = 16u << 20;
  velomir::guide::GuideDocument document(limits);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (!document.feed(input.subspan(at, std::min(piece, input.size() - at)))) break;
  }
  return document.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::span input(data + 1, size - 1);
  const auto whole = read(input, input.size() + 1);
  const auto pieces = read(input, piece);
  if (whole.outcome != pieces.outcome || whole.compact != pieces.compact) {
    __builtin_trap();  // the pieces a document arrives in changed what was read
  }
  if (whole.outcome == velomir::guide::Outcome::ok && !velomir::guide::is_valid_compact_guide(whole.compact)) {
    __builtin_trap();  // the reader wrote a compact form the cache would refuse
  }
  return 0;
}
