// The host's XMLTV reader, fed UTF-8 text in pieces, never holding the document. It reads what
// the page's worker reader reads (interface/guide-data/parse-xmltv.ts): the `programme` children
// of a root `tv`, their `channel`, `start` and `stop`, and the text of their first `title`,
// `desc` and `category` children; and the `channel` children with their `id` and the text of
// their `display-name` children; with the same entity rules and limits.
//
// Two parts: expat checks the prolog (the XML declaration and the document type, whose entities
// the page's rules read) up to the root element; from the root on, a scanner of its own reads the
// content as the page's reader does: line ends made "\n", references replaced by the page's
// pattern in every text and attribute value, attribute values kept as written otherwise. Where
// the content is not plain XML (an unquoted attribute, a mismatched end tag, a declaration in the
// content...) the reader stops with `unsupported`, and the page reads the document itself, as
// before; a document cut short keeps the entries read up to the cut, as the page's reader does.
#pragma once

#include <expat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/guide/xmltv_rules.hpp"

namespace velomir::guide {

// One `programme` as read, before the guide rules are applied. Reused from entry to entry, so
// its strings keep their room.
struct ProgrammeFields {
  std::string channel;  // trimmed
  std::string start;    // trimmed
  std::string stop;     // trimmed
  std::string title;    // trimmed; the has_ flags tell an empty element from none
  std::string description;
  std::string category;
  bool has_title = false;
  bool has_description = false;
  bool has_category = false;
};

// The bounds on a `channel` element's display names, the page's (guide-channels.ts): empty names
// and names longer than `kChannelNameUnits` UTF-16 units are skipped, and a channel keeps at
// most `kNamesPerChannel`.
constexpr std::size_t kNamesPerChannel = 8;
constexpr std::size_t kChannelNameUnits = 256;

// One `channel` as read: its trimmed id and its display names, trimmed, under the bounds above.
struct ChannelFields {
  std::string id;
  std::vector<std::string> names;
};

enum class ReadStatus {
  reading,      // more text may come
  done,         // the root ended (or was not `tv`): the rest of the document is not needed
  refused,      // past the entity limits
  unsupported,  // a document the page's own reader must read
};

class XmltvReader {
 public:
  using Sink = std::function<void(const ProgrammeFields&)>;
  using ChannelSink = std::function<void(const ChannelFields&)>;

  XmltvReader(EntityLimits limits, Sink sink, ChannelSink channel_sink = {});
  ~XmltvReader();
  XmltvReader(const XmltvReader&) = delete;
  XmltvReader& operator=(const XmltvReader&) = delete;

  // Text from the text decoder. Returns the status after it.
  ReadStatus feed(std::string_view text);
  // The end of the text. A document cut short ends here with what it had.
  ReadStatus finish();

  // Why the reader stopped, for a refusal or an unsupported document.
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  enum class Field { none, title, description, category, display_name };
  // What the content scanner is inside of between pieces of text.
  enum class Within { text, comment, cdata, instruction };
  struct Attribute {
    std::string_view name;
    std::string_view value;
  };

  static void XMLCALL on_root(void* self, const XML_Char* name, const XML_Char** attributes);

  void feed_prolog(std::string_view text);
  void enter_content();
  void feed_content(std::string_view text);
  // Reads whole tokens from `buffer`; returns how many bytes it used.
  std::size_t scan(std::string_view buffer);
  std::size_t scan_start_tag(std::string_view buffer, std::size_t at);
  std::size_t scan_end_tag(std::string_view buffer, std::size_t at);
  void text_run(std::string_view run);
  void marked_section(std::string_view text);
  void start_element(std::string_view name, bool empty);
  void end_element();
  void close_capture();
  // Appends `text` with line ends made "\n" and references replaced (and counted) to `out`, or
  // only counts them when `out` is null.
  void decode(std::string_view text, std::string* out);
  void stop(ReadStatus status, std::string problem = {});
  void emit_programme();
  void emit_channel();

  XML_Parser parser_;
  Sink sink_;
  ChannelSink channel_sink_;
  EntityLimits limits_;
  std::optional<EntityDecoder> entities_;
  ReadStatus status_ = ReadStatus::reading;
  std::string problem_;

  // The prolog, while expat reads it.
  std::string prolog_;
  std::optional<std::uint64_t> root_at_;  // where the root's start tag begins in the text

  // The content.
  bool in_content_ = false;
  std::string pending_;  // the start of a token the last piece cut
  Within within_ = Within::text;
  std::string open_names_;         // the names of the open elements, one after the other
  std::vector<std::size_t> open_;  // where each open element's name begins in open_names_
  std::vector<Attribute> attributes_;
  std::string normalised_;  // scratch: a text with its line ends made "\n"
  std::string decoded_;     // scratch: an attribute value with its references replaced
  bool in_programme_ = false;
  ProgrammeFields programme_;
  bool in_channel_ = false;
  ChannelFields channel_;
  Field capturing_ = Field::none;
  std::size_t capture_depth_ = 0;
  std::string captured_;
};

}  // namespace velomir::guide
