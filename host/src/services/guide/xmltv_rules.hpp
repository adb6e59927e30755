// The guide rules the page's readers apply (interface/guide-data), for the host's reader: times,
// trimming, declared entities and their limits. Each function here has a counterpart there and
// must give the same answer for the same text; the differential test holds them together.
//
// Text is UTF-8 throughout; lengths that the page measures are counted in UTF-16 code units, as
// JavaScript strings count them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velomir::guide {

// parseXmltvTime: milliseconds since the epoch; 0 when the text does not match, NaN when the
// date-time or offset does not exist.
double parse_xmltv_time(std::string_view text);

// String.prototype.trim.
std::string_view js_trim(std::string_view text);

// The length of a UTF-8 text in UTF-16 code units.
std::size_t utf16_length(std::string_view text);

struct EntityLimits {
  std::uint64_t replacements = 10'000'000;
  std::uint64_t growth = 10'000'000;  // UTF-16 code units
};

// A document past the entity limits: every reader refuses it.
struct EntityRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DeclaredEntities {
  std::unordered_map<std::string, std::string> entities;  // name -> the value as written
  bool external = false;
  // The subset holds something the page's XML reader refuses (a parameter entity, a processing
  // instruction...): the page would not read the document with its worker either.
  bool unsupported = false;
};

// readDeclaredEntities over the text before the root element.
DeclaredEntities read_declared_entities(std::string_view prolog);

// createEntityDecoder: counts replacements and growth for one document and expands declared
// entities within each other. Throws EntityRefusal past a limit or for an entity that refers to
// itself.
class EntityDecoder {
 public:
  EntityDecoder(EntityLimits limits, std::unordered_map<std::string, std::string> declared);

  // A reference in text: `name` without "&" and ";". Null when it is left as written.
  // Counts it (with everything inside a declared entity) and returns its replacement.
  const std::string* replace(std::string_view name);
  // Counts every reference in `text` (an attribute value as written) without keeping the result.
  void count_references(std::string_view text);

  [[nodiscard]] std::uint64_t replacements() const { return replacements_; }

 private:
  struct Expansion {
    std::string value;
    std::uint64_t replacements = 1;
    std::size_t utf16 = 0;
  };
  const Expansion* resolve(std::string_view token, std::vector<std::string_view>& within);
  const Expansion* expand(std::string_view name, std::vector<std::string_view>& within);
  void count(const Expansion& expansion, std::string_view token);

  EntityLimits limits_;
  std::unordered_map<std::string, std::string> declared_;
  std::unordered_map<std::string, Expansion> expansions_;
  Expansion scratch_;  // a character reference's replacement
  std::uint64_t replacements_ = 0;
  std::int64_t growth_ = 0;
};

// Calls `take(token, start, end)` for each reference `&token;` in `text`, as the page's pattern
// finds them, in order.
template <typename Take>
void for_each_reference(std::string_view text, Take take);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace velomir::guide

#include "services/guide/xmltv_rules_inl.hpp"
