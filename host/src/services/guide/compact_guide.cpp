/*
 * Builds and checks the compact guide form described in its header. GuideBuilder takes programme
 * and channel fields in document order, interns every text once in a StringTable and groups
 * entries by their channel string into slots in first-seen order. finish() then sorts each slot,
 * closes open entries, drops strings that no kept entry or channel uses, and writes the header,
 * index arrays, times and text into one buffer sized by layout_of. is_valid_compact_guide
 * recomputes the same layout from a buffer's header and checks every count and index against it,
 * so the two must change together.
 */
#include "services/guide/compact_guide.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velomir::guide {
namespace {

constexpr char kMagic[4] = {'V', 'G', 'D', '1'};
constexpr std::uint32_t kVersion = 2;
constexpr double kOpen = std::numeric_limits<double>::infinity();

// A time of 0 or NaN counts as unreadable, and an entry with such a time is skipped.
bool unreadable(double time) { return time == 0 || std::isnan(time); }

// Rounds up to a multiple of to: aligned(52, 8) = 59 / 8 * 8 = 56, and aligned(56, 8) stays 56.
std::size_t aligned(std::size_t offset, std::size_t to) { return (offset + to - 1) / to * to; }

// Copies through memcpy, so the position needs no alignment and values keep the host's byte order.
template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

template <typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

struct Layout {
  std::size_t offsets, key_strings, key_counts, titles, descriptions, categories, channel_ids, channel_name_counts,
      channel_names, starts, ends, text, total;
};

struct Counts {
  std::uint64_t strings, keys, programmes, channels, channel_names, text_bytes;
};

// Each section starts where the previous one ends: S = 2, K = 1, P = 1, C = N = 0 and B = 5 give
// offsets 48, key arrays 60 and 64, titles 68, descriptions 72, categories 76, channel arrays 80,
// starts aligned(80, 8) = 80, ends 88, text 96 and total 101.
Layout layout_of(const Counts& counts) {
  Layout layout{};
  layout.offsets = kCompactHeaderBytes;
  layout.key_strings = layout.offsets + 4 * (counts.strings + 1);
  layout.key_counts = layout.key_strings + 4 * counts.keys;
  layout.titles = layout.key_counts + 4 * counts.keys;
  layout.descriptions = layout.titles + 4 * counts.programmes;
  layout.categories = layout.descriptions + 4 * counts.programmes;
  layout.channel_ids = layout.categories + 4 * counts.programmes;
  layout.channel_name_counts = layout.channel_ids + 4 * counts.channels;
  layout.channel_names = layout.channel_name_counts + 4 * counts.channels;
  layout.starts = aligned(layout.channel_names + 4 * counts.channel_names, 8);
  const std::uint64_t programmes = counts.programmes;
  const std::uint64_t text_bytes = counts.text_bytes;
  layout.ends = layout.starts + 8 * programmes;
  layout.text = layout.ends + 8 * programmes;
  layout.total = layout.text + text_bytes;
  return layout;
}

}  // namespace

// Returns the existing index for a known text. strings_ is a deque, so appending never moves
// stored strings and the string_view keys in index_ stay valid.
std::uint32_t StringTable::intern(std::string_view text) {
  if (const auto found = index_.find(text); found != index_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(strings_.size());
  strings_.emplace_back(text);
  index_.emplace(strings_.back(), index);
  return index;
}

void GuideBuilder::add_channel(const ChannelFields& fields) {
  if (fields.id.empty() || channels_.size() >= kGuideChannelLimit) return;
  const std::uint32_t id = strings_.intern(fields.id);
  // A repeated id is dropped, so the first channel element with that id wins.
  if (!channel_ids_.insert(id).second) return;
  Channel channel{id, {}};
  channel.names.reserve(fields.names.size());
  for (const std::string& name : fields.names) channel.names.push_back(strings_.intern(name));
  channels_.push_back(std::move(channel));
}

void GuideBuilder::add(const ProgrammeFields& fields) {
  const double start = parse_xmltv_time(fields.start);
  const double end = fields.stop.empty() ? kOpen : parse_xmltv_time(fields.stop);
  if (unreadable(start) || unreadable(end) || fields.channel.empty()) return;
  const std::uint32_t key = strings_.intern(fields.channel);
  // A new channel string gets the next free index of by_key_ as its slot, and key_strings_ grows
  // in the same order.
  auto [slot, created] = key_slots_.try_emplace(key, static_cast<std::uint32_t>(by_key_.size()));
  if (created) {
    key_strings_.push_back(key);
    by_key_.emplace_back();
  }
  // Absent or empty texts become kNoString; a missing title is then replaced by the interned "No
  // Title".
  const auto optional = [&](bool present, const std::string& text) {
    return present && !text.empty() ? strings_.intern(text) : kNoString;
  };
  const std::uint32_t title = optional(fields.has_title, fields.title);
  const std::uint32_t description = optional(fields.has_description, fields.description);
  const std::uint32_t category = optional(fields.has_category, fields.category);
  by_key_[slot->second].push_back(
      Entry{start, end, title == kNoString ? strings_.intern("No Title") : title, description, category});
  ++programmes_;
}

std::vector<std::uint8_t> GuideBuilder::finish(double written_at) {
  std::vector<std::uint32_t> kept_keys;
  std::uint64_t total = 0;
  for (std::size_t slot = 0; slot < by_key_.size(); ++slot) {
    auto& list = by_key_[slot];
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
    // Open entries end at the next later start; the last ones of the key have none and go.
    double next_start = kOpen;
    for (std::size_t i = list.size(); i-- > 0;) {
      if (i + 1 < list.size() && list[i + 1].start > list[i].start) next_start = list[i + 1].start;
      if (list[i].end == kOpen) list[i].end = next_start;
    }
    std::erase_if(list, [](const Entry& entry) { return entry.end == kOpen; });
    // A slot left empty is skipped, so a key without any closed entry is not written.
    if (list.empty()) continue;
    kept_keys.push_back(static_cast<std::uint32_t>(slot));
    total += list.size();
  }

  // Only the strings that kept entries use go out, renumbered in first-use order.
  std::vector<std::uint32_t> renumbered(strings_.size(), kNoString);
  std::vector<std::uint32_t> order;
  const auto use = [&](std::uint32_t index) {
    if (index == kNoString) return kNoString;
    if (renumbered[index] == kNoString) {
      renumbered[index] = static_cast<std::uint32_t>(order.size());
      order.push_back(index);
    }
    return renumbered[index];
  };
  // Key strings are numbered first, then the texts of kept entries, then channel ids and names,
  // and the text is written in that order.
  for (const auto slot : kept_keys) use(key_strings_[slot]);
  for (const auto slot : kept_keys) {
    for (auto& entry : by_key_[slot]) {
      entry.title = use(entry.title);
      entry.description = use(entry.description);
      entry.category = use(entry.category);
    }
  }
  std::uint64_t channel_names = 0;
  for (auto& channel : channels_) {
    channel.id = use(channel.id);
    for (auto& name : channel.names) name = use(name);
    channel_names += channel.names.size();
  }
  std::uint64_t text_bytes = 0;
  for (const auto index : order) text_bytes += strings_.at(index).size();

  const Layout layout = layout_of({order.size(), kept_keys.size(), total, channels_.size(), channel_names, text_bytes});
  std::vector<std::uint8_t> out(layout.total, 0);
  std::memcpy(out.data(), kMagic, 4);
  put<std::uint32_t>(out, 4, kVersion);
  put<double>(out, 8, written_at);
  put<std::uint32_t>(out, 16, static_cast<std::uint32_t>(order.size()));
  put<std::uint32_t>(out, 20, static_cast<std::uint32_t>(kept_keys.size()));
  put<std::uint32_t>(out, 24, static_cast<std::uint32_t>(total));
  put<std::uint64_t>(out, 32, text_bytes);
  put<std::uint32_t>(out, 40, static_cast<std::uint32_t>(channels_.size()));
  put<std::uint32_t>(out, 44, static_cast<std::uint32_t>(channel_names));

  // Offsets count UTF-16 units as given by utf16_length, so string i spans offsets[i + 1] -
  // offsets[i] units; the final offset and the header field at 28 both hold the total.
  std::uint32_t units = 0;
  std::size_t text_at = layout.text;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string_view text = strings_.at(order[i]);
    put<std::uint32_t>(out, layout.offsets + 4 * i, units);
    units += static_cast<std::uint32_t>(utf16_length(text));
    std::memcpy(out.data() + text_at, text.data(), text.size());
    text_at += text.size();
  }
  put<std::uint32_t>(out, layout.offsets + 4 * order.size(), units);
  put<std::uint32_t>(out, 28, units);

  // Entries are written key by key, so each key's programmes form one run whose length is its key
  // count.
  std::size_t program = 0;
  for (std::size_t k = 0; k < kept_keys.size(); ++k) {
    const auto& list = by_key_[kept_keys[k]];
    put<std::uint32_t>(out, layout.key_strings + 4 * k, renumbered[key_strings_[kept_keys[k]]]);
    put<std::uint32_t>(out, layout.key_counts + 4 * k, static_cast<std::uint32_t>(list.size()));
    for (const Entry& entry : list) {
      put<std::uint32_t>(out, layout.titles + 4 * program, entry.title);
      put<std::uint32_t>(out, layout.descriptions + 4 * program, entry.description);
      put<std::uint32_t>(out, layout.categories + 4 * program, entry.category);
      put<double>(out, layout.starts + 8 * program, entry.start);
      put<double>(out, layout.ends + 8 * program, entry.end);
      ++program;
    }
  }
  // Each channel's names follow the previous channel's in one flat array.
  std::size_t name_at = 0;
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    put<std::uint32_t>(out, layout.channel_ids + 4 * c, channels_[c].id);
    put<std::uint32_t>(out, layout.channel_name_counts + 4 * c, static_cast<std::uint32_t>(channels_[c].names.size()));
    for (const auto name : channels_[c].names) put<std::uint32_t>(out, layout.channel_names + 4 * name_at++, name);
  }
  by_key_.clear();
  channels_.clear();
  channel_ids_.clear();
  return out;
}

bool is_valid_compact_guide(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kCompactHeaderBytes || std::memcmp(bytes.data(), kMagic, 4) != 0) return false;
  if (get<std::uint32_t>(bytes, 4) != kVersion) return false;
  const auto strings = get<std::uint32_t>(bytes, 16);
  const auto keys = get<std::uint32_t>(bytes, 20);
  const auto programmes = get<std::uint32_t>(bytes, 24);
  const auto units = get<std::uint32_t>(bytes, 28);
  const auto text_bytes = get<std::uint64_t>(bytes, 32);
  const auto channels = get<std::uint32_t>(bytes, 40);
  const auto channel_names = get<std::uint32_t>(bytes, 44);
  // A text length above the buffer size is rejected before it enters the layout sum; the layout
  // total must then equal the size exactly, which keeps every later read inside the buffer.
  if (text_bytes > bytes.size()) return false;
  const Layout layout = layout_of({strings, keys, programmes, channels, channel_names, text_bytes});
  if (layout.total != bytes.size()) return false;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i <= strings; ++i) {
    const auto offset = get<std::uint32_t>(bytes, layout.offsets + 4 * i);
    // Offsets must not decrease or exceed units, and the last one must equal units.
    if (offset < previous || offset > units) return false;
    previous = offset;
  }
  if (previous != units) return false;
  std::uint64_t counted = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    if (get<std::uint32_t>(bytes, layout.key_strings + 4 * k) >= strings) return false;
    counted += get<std::uint32_t>(bytes, layout.key_counts + 4 * k);
  }
  if (counted != programmes) return false;
  for (std::size_t p = 0; p < programmes; ++p) {
    // A title must name a real string, and kNoString fails this test since no count exceeds it;
    // descriptions and categories may be kNoString.
    if (get<std::uint32_t>(bytes, layout.titles + 4 * p) >= strings) return false;
    for (const std::size_t column : {layout.descriptions, layout.categories}) {
      const auto index = get<std::uint32_t>(bytes, column + 4 * p);
      if (index != kNoString && index >= strings) return false;
    }
  }
  std::uint64_t names_counted = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    if (get<std::uint32_t>(bytes, layout.channel_ids + 4 * c) >= strings) return false;
    names_counted += get<std::uint32_t>(bytes, layout.channel_name_counts + 4 * c);
  }
  if (names_counted != channel_names) return false;
  for (std::size_t n = 0; n < channel_names; ++n) {
    if (get<std::uint32_t>(bytes, layout.channel_names + 4 * n) >= strings) return false;
  }
  // The text bytes must come to exactly the number of UTF-16 units the header claims.
  return utf16_length({reinterpret_cast<const char*>(bytes.data() + layout.text), text_bytes}) == units;
}

// Reads header fields without checks, so the buffer must already have passed
// is_valid_compact_guide.
double compact_guide_written_at(std::span<const std::uint8_t> bytes) { return get<double>(bytes, 8); }

CompactCounts compact_guide_counts(std::span<const std::uint8_t> bytes) {
  return {get<std::uint32_t>(bytes, 20), get<std::uint32_t>(bytes, 24)};
}

void set_compact_guide_written_at(std::span<std::uint8_t> bytes, double written_at) {
  // The validity check never reads this field, so restamping a valid buffer keeps it valid.
  std::memcpy(bytes.data() + 8, &written_at, sizeof written_at);
}

}  // namespace velomir::guide
