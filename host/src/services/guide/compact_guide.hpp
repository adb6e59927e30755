// A read guide in its compact form: what the page receives and what the cache file holds.
//
// The rules (interface/guide-data/guide-programs.ts): an entry is skipped without a channel or
// with an unreadable start or stop; without stop it ends at the next later start of its channel
// (the last such one of a channel is skipped); "No Title" stands in for a missing title. Keys
// keep the order of their first entry, entries are sorted by start, equal starts in document
// order. Channel elements: the first of an id wins, up to kGuideChannelLimit of them, in document
// order; the reader bounds their names.
//
// Layout, little-endian, every array aligned to its element size (see compact-guide.ts):
//   0   "VGD1"
//   4   u32 format version (2; a version-1 cache has no channel elements and is not read)
//   8   f64 when written (ms since the epoch; 0 before it is cached)
//   16  u32 strings S, u32 keys K, u32 programmes P, u32 text length in UTF-16 units
//   32  u64 text bytes B
//   40  u32 channel elements C, u32 channel display names N
//   48  u32 string offsets[S + 1] (UTF-16 units into the text)
//       u32 key string[K], u32 key programme count[K]
//       u32 title[P], u32 description[P], u32 category[P]  (kNoString when absent)
//       u32 channel id string[C], u32 channel name count[C], u32 channel name string[N]
//       padding to 8, f64 start[P], f64 end[P]
//       u8 text[B]: every string once, UTF-8, one after the other
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "services/guide/xmltv_reader.hpp"

namespace velomir::guide {

constexpr std::uint32_t kNoString = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kCompactHeaderBytes = 48;
constexpr std::size_t kGuideChannelLimit = 100'000;

// Keeps each distinct text once.
class StringTable {
 public:
  std::uint32_t intern(std::string_view text);
  [[nodiscard]] std::size_t size() const { return strings_.size(); }
  [[nodiscard]] std::string_view at(std::uint32_t index) const { return strings_[index]; }

 private:
  std::deque<std::string> strings_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

class GuideBuilder {
 public:
  // Applies the rules to one entry in document order.
  void add(const ProgrammeFields& fields);
  // Keeps one channel element, in document order.
  void add_channel(const ChannelFields& fields);
  // Sorts, ends open entries and writes the compact form.
  std::vector<std::uint8_t> finish(double written_at = 0);

  [[nodiscard]] std::size_t programmes() const { return programmes_; }

 private:
  struct Entry {
    double start;
    double end;  // infinity while open
    std::uint32_t title;
    std::uint32_t description;
    std::uint32_t category;
  };
  StringTable strings_;
  std::vector<std::uint32_t> key_strings_;
  std::vector<std::vector<Entry>> by_key_;
  std::unordered_map<std::uint32_t, std::uint32_t> key_slots_;  // string index -> slot
  struct Channel {
    std::uint32_t id;
    std::vector<std::uint32_t> names;
  };
  std::vector<Channel> channels_;
  std::unordered_set<std::uint32_t> channel_ids_;  // string index of each kept id
  std::size_t programmes_ = 0;
};

// Checks a compact form read back (a cache file): sizes add up and every index is in range.
bool is_valid_compact_guide(std::span<const std::uint8_t> bytes);
// When a valid compact form was written.
double compact_guide_written_at(std::span<const std::uint8_t> bytes);
// Counts for the page's progress texts.
struct CompactCounts {
  std::uint32_t keys = 0;
  std::uint32_t programmes = 0;
};
CompactCounts compact_guide_counts(std::span<const std::uint8_t> bytes);
void set_compact_guide_written_at(std::span<std::uint8_t> bytes, double written_at);

}  // namespace velomir::guide
