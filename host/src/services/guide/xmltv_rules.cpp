/*
 * Implements the guide rules shared with the page. A small UTF-8 decoder and a JavaScript
 * white-space test feed js_trim, parse_xmltv_time and the reference scanner.
 * read_declared_entities pulls the internal subset's general entities out of the prolog text and
 * hands them to EntityDecoder. The decoder answers references one at a time: resolve handles
 * character and predefined references itself and sends declared names to expand, which expands
 * them recursively, caches each result and throws EntityRefusal on a cycle or past a limit.
 * Per-document totals build up in count, so one decoder serves one document.
 */
#include "services/guide/xmltv_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velomir::guide {
namespace detail {

// Decodes one UTF-8 sequence without allocating. A bad lead byte, a cut-off tail or a
// non-continuation byte gives U+FFFD with length 1, so callers always move forward at least one
// byte. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, with length 2.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t needed = 0;
  char32_t code = 0;
  // Leads C0 and C1, and F5 and above, are left out, so they fall to the replacement branch.
  if (lead >= 0xc2 && lead <= 0xdf) {
    needed = 1;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    needed = 2;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    needed = 3;
    code = lead & 0x07;
  } else {
    return 0xfffd;
  }
  // The tail needs the bytes at+1 through at+needed, so at+needed must be below the size.
  if (at + needed >= text.size()) return 0xfffd;
  for (std::size_t i = 1; i <= needed; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xc0) != 0x80) return 0xfffd;
    code = (code << 6) | (next & 0x3f);
  }
  length = needed + 1;
  return code;
}

bool is_js_space(char32_t c) {
  return c == 0x09 || c == 0x0a || c == 0x0b || c == 0x0c || c == 0x0d || c == 0x20 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 ||
         c == 0xfeff;
}

}  // namespace detail

namespace {

constexpr double kMsPerMinute = 60'000;
constexpr double kMsPerDay = 86'400'000;

bool is_leap_year(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long days_in_month(long year, long month) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// Rounds toward negative infinity, where C++ division truncates: floor_div(-1, 400) is 0 - 1 = -1,
// which days_from_civil needs when the shifted year drops below 0.
long floor_div(long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days from 1970-01-01 to a proleptic Gregorian date; month 1 to 12.
long days_from_civil(long year, long month, long day) {
  // Years are counted from March, so the leap day falls at the end of the shifted year and January
  // and February belong to the year before.
  const long shifted = month <= 2 ? year - 1 : year;
  const long era = floor_div(shifted, 400);
  const long year_of_era = shifted - era * 400;
  // Maps March to 0 and February to 11. (153 * index + 2) / 5 then gives the days before that
  // month in a March-based year: index 1, April, gives 155 / 5 = 31.
  const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Each 400-year era has 146,097 days. Subtracting 719,468 moves day zero from the era's start to
  // the epoch.
  return era * 146'097 + day_of_era - 719'468;
}

// Two (or four) ASCII digits at `at`, or -1.
long digits(std::string_view text, std::size_t at, std::size_t count) {
  // Returns -1 for text that is too short or holds a non-digit, which callers read as the optional
  // group not matching.
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!detail::is_digit(text[at + i])) return -1;
    value = value * 10 + (text[at + i] - '0');
  }
  return value;
}

// Only the characters XML allows. Surrogates, U+FFFE, U+FFFF and most controls are left out, so
// "#xD800" or "#0" stays as written.
bool is_xml_char(std::uint64_t code) {
  return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
         (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

// A character reference's code point ("#233", "#xE9"), or nullopt when it is not a character.
std::optional<char32_t> character_reference(std::string_view token) {
  // Only a lowercase x marks hex, as in the scanner's pattern. The scanner has already checked the
  // digits, so the conversion below relies on that.
  const bool hex = token.size() > 1 && token[1] == 'x';
  std::uint64_t code = 0;
  for (const char c : token.substr(hex ? 2 : 1)) {
    // Hex letters are lowercased with | 0x20: 'E' (0x45) becomes 'e' (0x65), worth 14.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Stopping as soon as the value passes U+10FFFF keeps a long run of digits from overflowing
    // the 64-bit total.
    if (code > 0x10ffff) return std::nullopt;
  }
  if (!is_xml_char(code)) return std::nullopt;
  return static_cast<char32_t>(code);
}

// Returns an empty view for any other name. Callers read empty as "not predefined", which works
// because no predefined value is empty.
std::string_view predefined(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  return {};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

}  // namespace

// Does no range check, so the caller must pass a valid code point. Example: 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// Follows the page's unanchored pattern. Each optional group matches only when all of its digits
// are there, and any text after the match is ignored.
double parse_xmltv_time(std::string_view text) {
  // ^(\d{4})(\d{2})(\d{2})(?:(\d{2})(?:(\d{2})(\d{2})?)?)?\s*(?:([+-])(\d{2})(\d{2}))?
  const long year = digits(text, 0, 4);
  const long month = digits(text, 4, 2);
  const long day = digits(text, 6, 2);
  // Without a leading eight-digit date nothing matches, which the page reports as 0, not NaN.
  if (year < 0 || month < 0 || day < 0) return 0;
  std::size_t at = 8;
  long hour = 0;
  long minute = 0;
  long second = 0;
  // Hour, minute and second nest like the pattern's groups: a lone minute pair leaves seconds at
  // 0, and a single stray digit ends the run.
  if (const long h = digits(text, at, 2); h >= 0) {
    hour = h;
    at += 2;
    if (const long m = digits(text, at, 2); m >= 0) {
      minute = m;
      at += 2;
      if (const long s = digits(text, at, 2); s >= 0) {
        second = s;
        at += 2;
      }
    }
  }
  // Skips any JavaScript white space between the time and its offset, multi-byte forms included.
  while (at < text.size()) {
    std::size_t length = 1;
    if (!detail::is_js_space(detail::code_point_at(text, at, length))) break;
    at += length;
  }
  long sign = 1;
  long offset_hours = 0;
  long offset_minutes = 0;
  // A sign without four digits after it is not an error. The offset group just fails and the time
  // is read as UTC.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const long oh = digits(text, at + 1, 2);
    const long om = digits(text, at + 3, 2);
    if (oh >= 0 && om >= 0) {
      sign = text[at] == '-' ? -1 : 1;
      offset_hours = oh;
      offset_minutes = om;
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The range checks come only after the pattern has matched, so a matching text with an
  // impossible value, such as month 13 or hour 24, gives NaN.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return nan;
  if (hour > 23 || minute > 59 || second > 59 || offset_hours > 23 || offset_minutes > 59) return nan;
  const double local = static_cast<double>(days_from_civil(year, month, day)) * kMsPerDay +
                       static_cast<double>((hour * 60 + minute) * 60 + second) * 1000;
  // The offset is east of UTC, so it is subtracted: "+0130" is 90 minutes, which takes 5,400,000
  // ms off the local time.
  return local - static_cast<double>(sign * (offset_hours * 60 + offset_minutes)) * kMsPerMinute;
}

// Returns a view into the caller's text, cut code point by code point at both ends.
std::string_view js_trim(std::string_view text) {
  // Most texts begin and end with a letter.
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
  };
  // A printable ASCII byte at each end cannot be white space, so such text comes back untouched
  // without decoding.
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 1;
    if (!detail::is_js_space(detail::code_point_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80 && end - start < 4) --start;
    std::size_t length = 1;
    const char32_t c = detail::code_point_at(text, start, length);
    // The code point found must end exactly at end. A broken tail, such as a stray continuation
    // byte, stops the trim instead of cutting into it.
    if (start + length != end || !detail::is_js_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Counts byte by byte without decoding: a two-byte "é" is one unit, and any four-byte character is
// two.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) ++units;  // a lead byte or ASCII: one code point
    if (byte >= 0xf0) ++units;           // four-byte sequences are surrogate pairs
  }
  return units;
}

// Skips a UTF-8 BOM, white space, processing instructions and comments, then reads the DOCTYPE's
// internal subset. Anything unexpected returns what has been read so far.
DeclaredEntities read_declared_entities(std::string_view text) {
  DeclaredEntities declared;
  // ^\uFEFF?(?:[ \t\r\n]|<\?[\s\S]*?\?>|<!--[\s\S]*?-->)*<!DOCTYPE
  std::size_t at = starts_with(text, 0, "\xef\xbb\xbf") ? 3 : 0;
  for (;;) {
    if (at < text.size() && is_space(text[at])) {
      ++at;
    } else if (starts_with(text, at, "<?")) {
      const auto end = text.find("?>", at + 2);
      // With an unclosed instruction or comment no DOCTYPE can follow, so the empty result is
      // returned.
      if (end == std::string_view::npos) return declared;
      at = end + 2;
    } else if (starts_with(text, at, "<!--")) {
      const auto end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return declared;
      at = end + 3;
    } else {
      break;
    }
  }
  if (!starts_with(text, at, "<!DOCTYPE")) return declared;
  at += 9;
  // Quoted system or public identifiers may hold '[' or '>', so they are stepped over while
  // looking for the subset's bracket. Reaching '>' first means there is no internal subset.
  char quote = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      break;
    } else if (c == '>') {
      return declared;
    }
  }
  // Steps past the '['.
  ++at;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ']') break;
    // Quoted literals are skipped whole, so markup-like text inside them is never taken for a
    // declaration.
    if (c == '"' || c == '\'') {
      const auto end = text.find(c, at + 1);
      if (end == std::string_view::npos) break;
      at = end + 1;
    } else if (starts_with(text, at, "<!--")) {
      const auto end = text.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
    } else if (starts_with(text, at, "<!ENTITY") && at + 8 < text.size() && is_space(text[at + 8])) {
      at += 8;
      while (at < text.size() && is_space(text[at])) ++at;
      if (at < text.size() && text[at] == '%') {
        // The page's XML reader refuses parameter entities.
        declared.unsupported = true;
        ++at;
        continue;
      }
      const std::size_t name_start = at;
      while (at < text.size() && !is_space(text[at]) && text[at] != '"' && text[at] != '\'') ++at;
      const std::string name(text.substr(name_start, at - name_start));
      while (at < text.size() && is_space(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const auto end = text.find(text[at], at + 1);
        if (end == std::string_view::npos) break;
        // try_emplace keeps the first declaration of a name. Empty names and the five predefined
        // names are never stored, so predefined references always keep their fixed values.
        if (!name.empty() && predefined(name).empty()) {
          declared.entities.try_emplace(name, text.substr(at + 1, end - at - 1));
        }
        at = end + 1;
      } else if (starts_with(text, at, "SYSTEM") || starts_with(text, at, "PUBLIC")) {
        // External entities are only flagged, never stored, so references to them stay as written.
        declared.external = true;
      }
    } else if (c == '<' && !starts_with(text, at, "<!ELEMENT") && !starts_with(text, at, "<!ATTLIST") &&
               !starts_with(text, at, "<!NOTATION")) {
      // Any other markup, such as a processing instruction, marks the document unsupported, and
      // the scan goes on one byte at a time.
      declared.unsupported = true;
      ++at;
    } else {
      ++at;
    }
  }
  return declared;
}

EntityDecoder::EntityDecoder(EntityLimits limits, std::unordered_map<std::string, std::string> declared)
    : limits_(limits), declared_(std::move(declared)) {}

// Character and predefined references are answered from scratch_, which the next such reference
// overwrites, so the pointer is good only until the next resolve. Declared names go to expand.
// Null leaves the reference as written.
const EntityDecoder::Expansion* EntityDecoder::resolve(std::string_view token, std::vector<std::string_view>& within) {
  if (!token.empty() && token.front() == '#') {
    const auto character = character_reference(token);
    if (!character) return nullptr;
    scratch_.value.clear();
    append_utf8(scratch_.value, *character);
    scratch_.replacements = 1;
    // A code point above U+FFFF needs a surrogate pair, so it counts as two UTF-16 units.
    scratch_.utf16 = *character >= 0x10000 ? 2 : 1;
    return &scratch_;
  }
  if (const auto value = predefined(token); !value.empty()) {
    scratch_.value.assign(value);
    scratch_.replacements = 1;
    scratch_.utf16 = 1;
    return &scratch_;
  }
  return expand(token, within);
}

// Expands a declared entity once and caches it, so later references reuse the cached value and
// counts. `within` holds views of declared_ keys, which stay valid while the decoder lives.
const EntityDecoder::Expansion* EntityDecoder::expand(std::string_view name, std::vector<std::string_view>& within) {
  const auto raw = declared_.find(std::string(name));
  if (raw == declared_.end()) return nullptr;
  if (const auto known = expansions_.find(raw->first); known != expansions_.end()) return &known->second;
  // An entity that reaches itself through any chain of references is refused.
  if (std::find(within.begin(), within.end(), name) != within.end()) {
    throw EntityRefusal("Entity \"" + std::string(name) + "\" refers to itself");
  }
  within.push_back(raw->first);
  Expansion expansion;
  std::uint64_t inner = 0;
  std::size_t inserted = 0;  // UTF-16 units of the replacements so far: past the limit, so is the value
  const std::string_view text = raw->second;
  std::size_t copied = 0;
  for_each_reference(text, [&](std::string_view token, std::size_t start, std::size_t end) {
    const Expansion* found = resolve(token, within);
    // Unknown references are skipped without moving copied, so they stay in the value as written.
    if (found == nullptr) return;
    inner += found->replacements;
    // inner counts every replacement nested in this value. Checking it here makes a deep tree fail
    // before it is fully built.
    if (inner > limits_.replacements) {
      throw EntityRefusal("Entity replacement limit reached: over " + std::to_string(limits_.replacements));
    }
    expansion.value.append(text.substr(copied, start - copied));
    expansion.value.append(found->value);
    copied = end;
    inserted += found->utf16;
    // Checking the units inserted so far lets oversized growth fail before the whole value exists.
    if (inserted > limits_.growth) {
      throw EntityRefusal("Entity expansion limit reached: over " + std::to_string(limits_.growth));
    }
  });
  expansion.value.append(text.substr(copied));
  within.pop_back();
  // Measured again on the finished value, which also holds the literal text between references.
  expansion.utf16 = utf16_length(expansion.value);
  if (expansion.utf16 > limits_.growth) {
    throw EntityRefusal("Entity expansion limit reached: over " + std::to_string(limits_.growth));
  }
  // One for this entity plus everything inside it. With a declared as "&b;&b;" and b as "x", b
  // counts 1 and a counts 2 + 1 = 3, with value "xx".
  expansion.replacements = inner + 1;
  return &expansions_.emplace(raw->first, std::move(expansion)).first->second;
}

// Adds one reference's totals to the document's totals and throws past either limit. Character and
// predefined references add to replacements but not to growth.
void EntityDecoder::count(const Expansion& expansion, std::string_view token) {
  replacements_ += expansion.replacements;
  if (replacements_ > limits_.replacements) {
    throw EntityRefusal("Entity replacement limit reached: over " + std::to_string(limits_.replacements));
  }
  if (token.front() != '#' && predefined(token).empty()) {
    // Growth is the expansion's UTF-16 length minus the reference's own length, the name plus "&"
    // and ";". "&b;" expanding to "x" adds 1 - 3 = -2, so references that shrink offset those that
    // grow.
    growth_ += static_cast<std::int64_t>(expansion.utf16) - static_cast<std::int64_t>(utf16_length(token) + 2);
    if (growth_ > static_cast<std::int64_t>(limits_.growth)) {
      throw EntityRefusal("Entity expansion limit reached: over " + std::to_string(limits_.growth));
    }
  }
}

// Uses a fresh chain for each call. The returned string is owned by the decoder.
const std::string* EntityDecoder::replace(std::string_view name) {
  if (name.empty()) return nullptr;
  std::vector<std::string_view> within;
  const Expansion* found = resolve(name, within);
  if (found == nullptr) return nullptr;
  count(*found, name);
  return &found->value;
}

// Resolves and counts each reference in the value just as replace does, but drops the result.
void EntityDecoder::count_references(std::string_view text) {
  for_each_reference(text, [&](std::string_view token, std::size_t, std::size_t) {
    std::vector<std::string_view> within;
    if (const Expansion* found = resolve(token, within)) count(*found, token);
  });
}

}  // namespace velomir::guide
