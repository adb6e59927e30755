// The decompression front of the guide reader: gzip (also several members one after the other)
// and xz, told apart by their magic bytes, never by a file name or a header; anything else
// passes through unchanged. Output comes in bounded pieces, and the total it may produce is
// capped, so a small bomb cannot fill memory or disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace velomir::guide {

enum class Compression { none, gzip, xz };

// From the first bytes; give it at least six (the longest magic number) when there are six.
Compression detect_compression(std::span<const std::uint8_t> head);

class Inflater {
 public:
  // Takes each piece of output; false when it wants no more (the rest of the input is then
  // neither unpacked nor checked).
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  // `max_output` caps the bytes produced in all.
  Inflater(Compression compression, std::uint64_t max_output, Sink sink);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Empty when all went well, else the text of the problem; after one, the rest is ignored.
  std::string feed(std::span<const std::uint8_t> bytes);
  // The end of the input: a compressed stream that has not ended is damaged.
  std::string finish();

  [[nodiscard]] std::uint64_t produced() const { return produced_; }
  [[nodiscard]] bool compressed() const { return compression_ != Compression::none; }

 private:
  struct Engine;
  std::string emit(std::span<const std::uint8_t> bytes);

  Compression compression_;
  std::uint64_t max_output_;
  std::uint64_t produced_ = 0;
  Sink sink_;
  std::unique_ptr<Engine> engine_;
  std::string failure_;
  bool satisfied_ = false;
};

}  // namespace velomir::guide
