// The host's XMLTV reader: expat, fed UTF-8 text in pieces, never holding the document. It reads
// what the page's worker reader reads (interface/guide-data/parse-xmltv.ts): the `programme`
// children of a root `tv`, their `channel`, `start` and `stop`, and the text of their first
// `title`, `desc` and `category` children, with the same entity rules and limits.
//
// Where the page's reader is laxer than XML allows (it takes documents expat refuses), this
// reader stops with `unsupported`, and the page reads the document itself, as before; a document
// cut short keeps the entries read up to the cut, as the page's reader does.
#pragma once

#include <expat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/guide/xmltv_rules.hpp"

namespace velomir::guide {

// One `programme` as read, before the guide rules are applied.
struct ProgrammeFields {
  std::string channel;  // trimmed
  std::string start;    // trimmed
  std::string stop;     // trimmed
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> category;
};

enum class ReadStatus {
  reading,      // more text may come
  done,         // the root ended (or was not `tv`): the rest of the document is not needed
  refused,      // past the entity limits
  unsupported,  // a document the page's own reader must read
};

class XmltvReader {
 public:
  using Sink = std::function<void(ProgrammeFields&)>;

  XmltvReader(EntityLimits limits, Sink sink);
  ~XmltvReader();
  XmltvReader(const XmltvReader&) = delete;
  XmltvReader& operator=(const XmltvReader&) = delete;

  // Text from the text decoder (controls stood in for). Returns the status after it.
  ReadStatus feed(std::string_view text);
  // The end of the text. A document cut short ends here with what it had.
  ReadStatus finish();

  // Why the reader stopped, for a refusal or an unsupported document.
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  enum class Field { none, title, description, category };

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL on_end(void* self, const XML_Char* name);
  static void XMLCALL on_text(void* self, const XML_Char* text, int length);
  static void XMLCALL on_default(void* self, const XML_Char* text, int length);
  static void XMLCALL on_skipped(void* self, const XML_Char* name, int is_parameter);
  static void XMLCALL on_cdata_start(void* self);
  static void XMLCALL on_cdata_end(void* self);
  static void XMLCALL on_ignored(void* self, const XML_Char* data);
  static void XMLCALL on_ignored_pi(void* self, const XML_Char* target, const XML_Char* data);

  void start_element(std::string_view name, const XML_Char** attributes);
  void end_element();
  void close_capture();
  void text(std::string_view text);
  void reference(std::string_view name);
  void stop(ReadStatus status, std::string problem = {});
  void emit_programme();
  template <typename Step>
  void guarded(Step step);

  XML_Parser parser_;
  Sink sink_;
  EntityLimits limits_;
  std::optional<EntityDecoder> entities_;
  ReadStatus status_ = ReadStatus::reading;
  std::string problem_;

  std::string prolog_;  // the text before the root element, for its declared entities
  bool in_root_ = false;
  int depth_ = 0;
  bool in_cdata_ = false;
  bool in_programme_ = false;
  ProgrammeFields programme_;
  Field capturing_ = Field::none;
  int capture_depth_ = 0;
  std::string captured_;
};

}  // namespace velomir::guide
