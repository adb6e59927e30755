/*
 * Moves one guide through three holding stages. feed holds the first raw bytes until the
 * compression shows, and the Inflater passes unpacked bytes to unpacked. unpacked holds them until
 * the encoding is sniffed, then decoded turns them into UTF-8 text for the XMLTV reader, whose
 * callbacks fill the builder. The first failure is kept in outcome_, and every stage checks
 * stopped(), so nothing runs after a failure or after the reader has had enough. finish replays
 * whatever a stage still holds, settles a spooled encoding and maps the reader's status to an
 * Outcome.
 */
#include "services/guide/guide_document.hpp"

#include <array>

namespace velomir::guide {
namespace {

// Long enough for the longer of the gzip and xz signatures, so detect_compression sees either one
// whole.
constexpr std::size_t kMagicBytes = 6;
// Raw bytes per decode call, so text_ holds at most one piece's decoded text.
constexpr std::size_t kTextPiece = 256 * 1024;

}  // namespace

GuideDocument::GuideDocument(DocumentLimits limits)
    : limits_(limits),
      reader_(
          limits.entities, [this](const ProgrammeFields& fields) { builder_.add(fields); },
          [this](const ChannelFields& fields) { builder_.add_channel(fields); }) {}

GuideDocument::~GuideDocument() {
  if (spool_ != nullptr) std::fclose(spool_);
}

void GuideDocument::fail(Outcome outcome, std::string message) {
  // The first failure wins: later ones leave its outcome and message as they are.
  if (outcome_ != Outcome::ok) return;
  outcome_ = outcome;
  message_ = std::move(message);
}

std::unique_ptr<Inflater> GuideDocument::make_inflater() {
  return std::make_unique<Inflater>(detect_compression(magic_), limits_.unpacked_bytes,
                                    [this](std::span<const std::uint8_t> out) {
                                      unpacked(out);
                                      // A false return tells the Inflater to stop emitting once a
                                      // failure or the reader's end has come.
                                      return !stopped();
                                    });
}

bool GuideDocument::feed(std::span<const std::uint8_t> bytes) {
  if (stopped()) return false;
  if (!inflater_) {
    magic_.insert(magic_.end(), bytes.begin(), bytes.end());
    if (magic_.size() < kMagicBytes) return true;
    inflater_ = make_inflater();
    // All held bytes, the current ones included, go to the new Inflater in one call; magic_ is
    // emptied below, so later calls feed their bytes directly.
    bytes = magic_;
  }
  if (std::string problem = inflater_->feed(bytes); !problem.empty()) fail(Outcome::failed, problem);
  magic_.clear();
  return !stopped();
}

void GuideDocument::unpacked(std::span<const std::uint8_t> bytes) {
  if (stopped()) return;
  if (!encoding_) {
    head_.insert(head_.end(), bytes.begin(), bytes.end());
    if (head_.size() < kSniffBytes) return;
    encoding_ = sniff_encoding(head_);
    decoder_.emplace(*encoding_);
    if (encoding_->declared) {
      // A declared encoding is spooled rather than decoded, because finish may override it once
      // the whole document proves to be valid UTF-8.
      spool_ = std::tmpfile();
      if (spool_ == nullptr) return fail(Outcome::unsupported, "no temporary file for a guide in a declared encoding");
    }
    const std::vector<std::uint8_t> head = std::move(head_);
    head_.clear();
    // Replays the held bytes through the path now chosen: the spool or the decoder.
    return unpacked(head);
  }
  if (spool_ != nullptr) {
    // Every spooled byte also goes to the validator, which finish asks whether the whole document
    // was UTF-8.
    validator_.feed(bytes);
    if (std::fwrite(bytes.data(), 1, bytes.size(), spool_) != bytes.size()) {
      fail(Outcome::unsupported, "the temporary file for the guide could not be written");
    }
    return;
  }
  decoded(bytes, false);
}

void GuideDocument::decoded(std::span<const std::uint8_t> bytes, bool last) {
  // In pieces, so the text held at once stays small.
  do {
    // The loop runs once even for an empty span, which is how an empty last piece flushes the
    // decoder. Example: 600 KiB goes in pieces of 256, 256 and 88 KiB, and only the third is
    // marked last.
    const auto piece = bytes.subspan(0, std::min(bytes.size(), kTextPiece));
    bytes = bytes.subspan(piece.size());
    text_.clear();
    decoder_->decode(piece, text_, last && bytes.empty());
    reader_status_ = reader_.feed(text_);
  } while (!bytes.empty() && reader_status_ == ReadStatus::reading);
}

DocumentResult GuideDocument::finish(double written_at) {
  // A document shorter than kMagicBytes never got an Inflater; one is made now from the bytes that
  // were held.
  if (outcome_ == Outcome::ok && !inflater_) {
    inflater_ = make_inflater();
    if (std::string problem = inflater_->feed(magic_); !problem.empty()) fail(Outcome::failed, problem);
  }
  if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::reading) {
    // Skipped once the reader has stopped, so a cut-off tail after a complete document is not a
    // failure.
    if (std::string problem = inflater_->finish(); !problem.empty()) fail(Outcome::failed, problem);
  }
  if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::reading && !encoding_) {
    // Fewer than kSniffBytes ever came out, so the encoding is sniffed from what there is and that
    // is decoded as the last piece.
    encoding_ = sniff_encoding(head_);
    decoder_.emplace(*encoding_);
    const std::vector<std::uint8_t> head = std::move(head_);
    decoded(head, true);
  } else if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::reading && spool_ != nullptr) {
    // The whole document is here: valid UTF-8 throughout wins over the declaration.
    SniffedEncoding settled = *encoding_;
    // In that case a default SniffedEncoding is used, and an unsupported declaration fails only
    // when the bytes are not UTF-8.
    if (validator_.valid_at_end()) {
      settled = SniffedEncoding{};
    } else if (settled.kind == EncodingKind::unsupported) {
      fail(Outcome::unsupported, "the guide is in an encoding the host does not read (" + settled.name + ")");
    }
    if (outcome_ == Outcome::ok) {
      decoder_.emplace(settled);
      std::rewind(spool_);
      std::array<std::uint8_t, 64 * 1024> buffer{};
      for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), spool_);
        decoded(std::span(buffer.data(), got), got == 0);
        if (got == 0 || reader_status_ != ReadStatus::reading) break;
      }
    }
  } else if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::reading) {
    // No bytes are held back here, so an empty last piece flushes the decoder.
    decoded({}, true);
  }
  if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::reading) reader_status_ = reader_.finish();
  if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::refused) fail(Outcome::refused, reader_.problem());
  if (outcome_ == Outcome::ok && reader_status_ == ReadStatus::unsupported) {
    fail(Outcome::unsupported, reader_.problem());
  }

  // The page's reader cannot unpack a guide: for a compressed one, this is the last word.
  if (outcome_ == Outcome::unsupported && inflater_ && inflater_->compressed()) {
    // Example: a gzip guide in an unsupported encoding ends as failed, with the prefixed message,
    // instead of being handed to the page.
    outcome_ = Outcome::failed;
    message_ = "The guide could not be read: " + message_;
  }

  DocumentResult result;
  result.outcome = outcome_;
  result.message = message_;
  if (outcome_ == Outcome::ok) result.compact = builder_.finish(written_at);
  return result;
}

}  // namespace velomir::guide
