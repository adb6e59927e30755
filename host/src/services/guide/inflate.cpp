/*
 * Undoes a guide's gzip or xz compression as a stream. detect_compression picks the format from
 * the first bytes. An Inflater pushes each piece of input through zlib or liblzma into one fixed
 * 256 KiB buffer and hands every filled part to the sink. Output is counted against max_output,
 * and once the sink returns false, feed and finish return at once. A failure is kept in failure_
 * and returned by every later call, and finish tells a stream that ended from one that was cut
 * off.
 */
#include "services/guide/inflate.hpp"

#include <lzma.h>
#include <zlib.h>

#include <array>
#include <cstring>

namespace velomir::guide {
namespace {

// Size of the output buffer that each decompression step fills.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::array<std::uint8_t, 2> kGzipMagic{0x1f, 0x8b};
constexpr std::array<std::uint8_t, 6> kXzMagic{0xfd, '7', 'z', 'X', 'Z', 0x00};

// The limit is shown in whole MiB, rounded down: the default 8 GiB reads as 8192 MB.
std::string too_large(std::uint64_t limit) {
  return "The guide is larger than " + std::to_string(limit / (1024 * 1024)) + " MB unpacked";
}

}  // namespace

// A head shorter than a signature cannot match it, so it counts as uncompressed.
Compression detect_compression(std::span<const std::uint8_t> head) {
  if (head.size() >= kGzipMagic.size() && std::memcmp(head.data(), kGzipMagic.data(), kGzipMagic.size()) == 0) {
    return Compression::gzip;
  }
  if (head.size() >= kXzMagic.size() && std::memcmp(head.data(), kXzMagic.data(), kXzMagic.size()) == 0) {
    return Compression::xz;
  }
  return Compression::none;
}

struct Inflater::Engine {
  z_stream zlib{};
  lzma_stream xz = LZMA_STREAM_INIT;
  bool zlib_open = false;
  bool xz_open = false;
  bool ended = false;  // the current stream reached its end
  std::array<std::uint8_t, kPiece> out{};

  // Only the streams that were opened are ended.
  ~Engine() {
    if (zlib_open) inflateEnd(&zlib);
    if (xz_open) lzma_end(&xz);
  }
};

Inflater::Inflater(Compression compression, std::uint64_t max_output, Sink sink)
    : compression_(compression), max_output_(max_output), sink_(std::move(sink)), engine_(std::make_unique<Engine>()) {
  if (compression_ == Compression::gzip) {
    // 16 + 15: a gzip wrapper and the largest window.
    if (inflateInit2(&engine_->zlib, 16 + 15) != Z_OK) failure_ = "The guide cannot be unpacked (zlib)";
    engine_->zlib_open = failure_.empty();
  } else if (compression_ == Compression::xz) {
    // No memory limit, and LZMA_CONCATENATED, so several xz streams in a row decode as one.
    if (lzma_stream_decoder(&engine_->xz, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
      failure_ = "The guide cannot be unpacked (xz)";
    }
    engine_->xz_open = failure_.empty();
  }
}

Inflater::~Inflater() = default;

std::string Inflater::emit(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // Example: with a maximum of 100 and 90 already produced, 20 more bytes fail without reaching
  // the sink.
  if (produced_ + bytes.size() > max_output_) return too_large(max_output_);
  produced_ += bytes.size();
  // The sink's false means the reader has enough; from then on feed and finish stop at once.
  if (!sink_(bytes)) satisfied_ = true;
  return {};
}

std::string Inflater::feed(std::span<const std::uint8_t> bytes) {
  if (!failure_.empty() || satisfied_) return failure_;
  Engine& engine = *engine_;
  switch (compression_) {
    case Compression::none:
      // Uncompressed input passes straight to the sink.
      failure_ = emit(bytes);
      return failure_;
    case Compression::gzip: {
      z_stream& z = engine.zlib;
      z.next_in = const_cast<Bytef*>(bytes.data());
      z.avail_in = static_cast<uInt>(bytes.size());
      // The loop runs while input remains or the member has not ended, so output that zlib holds
      // back after filling the buffer is drained.
      while (z.avail_in > 0 || !engine.ended) {
        if (engine.ended) {
          // Another member follows; anything that is not one is trailing junk, as gzip ignores it.
          if (z.avail_in < 2 || z.next_in[0] != kGzipMagic[0] || z.next_in[1] != kGzipMagic[1]) {
            z.avail_in = 0;
            break;
          }
          // inflateReset keeps the gzip wrapper setting, so the next member is read as gzip too.
          inflateReset(&z);
          engine.ended = false;
        }
        z.next_out = engine.out.data();
        z.avail_out = static_cast<uInt>(engine.out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        // What came out before a fault is read first: once the document has ended, a fault
        // after it (a damaged trailer) does not matter, whatever pieces the input came in.
        failure_ = emit(std::span(engine.out.data(), engine.out.size() - z.avail_out));
        if (!failure_.empty() || satisfied_) return failure_;
        // Z_BUF_ERROR only means no progress was possible with what is here; it is not damage.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
          failure_ = "The guide's compressed data is damaged";
          return failure_;
        }
        if (status == Z_STREAM_END) engine.ended = true;
        if (z.avail_out != 0 && z.avail_in == 0) break;  // all input taken, nothing held back
      }
      return {};
    }
    case Compression::xz: {
      lzma_stream& x = engine.xz;
      x.next_in = bytes.data();
      x.avail_in = bytes.size();
      // Unlike the gzip loop, this one ends when the input runs out; output that liblzma still
      // holds comes out on a later call.
      while (x.avail_in > 0) {
        x.next_out = engine.out.data();
        x.avail_out = engine.out.size();
        const lzma_ret status = lzma_code(&x, LZMA_RUN);
        failure_ = emit(std::span(engine.out.data(), engine.out.size() - x.avail_out));
        if (!failure_.empty() || satisfied_) return failure_;
        if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) {
          failure_ = "The guide's compressed data is damaged";
          return failure_;
        }
        if (status == LZMA_STREAM_END) {
          engine.ended = true;
          break;
        }
      }
      return {};
    }
  }
  return {};
}

std::string Inflater::finish() {
  // After a failure or a satisfied sink there is nothing left to check, so a cut-off tail behind a
  // complete document is not reported.
  if (!failure_.empty() || satisfied_) return failure_;
  Engine& engine = *engine_;
  if (compression_ == Compression::gzip && !engine.ended) {
    // A gzip member still open at the end means the input stopped short.
    failure_ = "The guide's compressed data ends early: the download was cut off";
  } else if (compression_ == Compression::xz && !engine.ended) {
    lzma_stream& x = engine.xz;
    for (;;) {
      x.next_out = engine.out.data();
      x.avail_out = engine.out.size();
      // LZMA_FINISH drains what the decoder still holds and checks that the stream ended properly;
      // the loop repeats while passes keep returning LZMA_OK.
      const lzma_ret status = lzma_code(&x, LZMA_FINISH);
      failure_ = emit(std::span(engine.out.data(), engine.out.size() - x.avail_out));
      if (!failure_.empty() || satisfied_) return failure_;
      if (status == LZMA_STREAM_END) break;
      if (status != LZMA_OK) {
        // Under LZMA_FINISH, LZMA_BUF_ERROR means the input stopped short; any other status is
        // damage.
        failure_ = status == LZMA_BUF_ERROR ? "The guide's compressed data ends early: the download was cut off"
                                            : "The guide's compressed data is damaged";
        break;
      }
    }
  }
  return failure_;
}

}  // namespace velomir::guide
