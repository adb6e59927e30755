#include "services/guide/xmltv_reader.hpp"

#include <cstring>
#include <stdexcept>

#include "services/guide/text_decoding.hpp"

namespace velomir::guide {
namespace {

// A document type this large is an attack or a mistake, never a guide; the page reads it itself.
constexpr std::size_t kPrologLimit = 4 * 1024 * 1024;

XmltvReader& self_of(void* self) { return *static_cast<XmltvReader*>(self); }

std::string trimmed(std::string text) {
  restore_controls(text);
  return std::string(js_trim(text));
}

}  // namespace

XmltvReader::XmltvReader(EntityLimits limits, Sink sink)
    : parser_(XML_ParserCreate("UTF-8")), sink_(std::move(sink)), limits_(limits) {
  if (parser_ == nullptr) throw std::runtime_error("the XML reader could not be created");
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmltvReader::on_start, &XmltvReader::on_end);
  XML_SetCharacterDataHandler(parser_, &XmltvReader::on_text);
  // A default handler turns off expat's own replacement of declared entities in text: with a
  // skipped-entity handler they all come there by name, declared or not, and are replaced under
  // the page's rules and limits.
  XML_SetDefaultHandler(parser_, &XmltvReader::on_default);
  XML_SetSkippedEntityHandler(parser_, &XmltvReader::on_skipped);
  XML_SetCdataSectionHandler(parser_, &XmltvReader::on_cdata_start, &XmltvReader::on_cdata_end);
  XML_SetCommentHandler(parser_, &XmltvReader::on_ignored);
  XML_SetProcessingInstructionHandler(parser_, &XmltvReader::on_ignored_pi);
  // Nothing outside the document is ever read; with a (never loaded) foreign DTD, a reference to
  // an undeclared entity is passed on as a skipped entity instead of failing the document, and
  // stays as written, as the page's reader leaves it.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_UseForeignDTD(parser_, XML_TRUE);
}

XmltvReader::~XmltvReader() { XML_ParserFree(parser_); }

template <typename Step>
void XmltvReader::guarded(Step step) {
  if (status_ != ReadStatus::reading) return;
  try {
    step();
  } catch (const EntityRefusal& refusal) {
    stop(ReadStatus::refused, refusal.what());
  } catch (const std::exception& error) {
    stop(ReadStatus::unsupported, error.what());
  }
}

void XmltvReader::stop(ReadStatus status, std::string problem) {
  if (status_ != ReadStatus::reading) return;
  status_ = status;
  problem_ = std::move(problem);
  XML_StopParser(parser_, XML_FALSE);
}

ReadStatus XmltvReader::feed(std::string_view text) {
  if (status_ != ReadStatus::reading) return status_;
  if (!in_root_) {
    if (prolog_.size() + text.size() > kPrologLimit) {
      stop(ReadStatus::unsupported, "the document type is too large");
      return status_;
    }
    prolog_.append(text);
  }
  while (!text.empty() && status_ == ReadStatus::reading) {
    const int piece = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20));
    if (XML_Parse(parser_, text.data(), piece, XML_FALSE) == XML_STATUS_ERROR && status_ == ReadStatus::reading) {
      status_ = ReadStatus::unsupported;
      problem_ = std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser_));
    }
    text.remove_prefix(static_cast<std::size_t>(piece));
  }
  return status_;
}

ReadStatus XmltvReader::finish() {
  if (status_ != ReadStatus::reading) return status_;
  XML_Parse(parser_, "", 0, XML_TRUE);
  if (status_ != ReadStatus::reading) return status_;
  // Complete, or cut short: either way the entries read so far stand, an open one included.
  if (in_programme_) {
    close_capture();
    emit_programme();
  }
  status_ = ReadStatus::done;
  return status_;
}

void XMLCALL XmltvReader::on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
  auto& reader = self_of(self);
  reader.guarded([&] { reader.start_element(name, attributes); });
}

void XMLCALL XmltvReader::on_end(void* self, const XML_Char* /*name*/) {
  auto& reader = self_of(self);
  reader.guarded([&] { reader.end_element(); });
}

void XMLCALL XmltvReader::on_text(void* self, const XML_Char* text, int length) {
  auto& reader = self_of(self);
  reader.guarded([&] { reader.text({text, static_cast<std::size_t>(length)}); });
}

// Called for markup nothing else handles (the prolog, white space outside the root).
void XMLCALL XmltvReader::on_default(void* /*self*/, const XML_Char* /*text*/, int /*length*/) {}

void XMLCALL XmltvReader::on_skipped(void* self, const XML_Char* name, int is_parameter) {
  auto& reader = self_of(self);
  if (is_parameter != 0) return;
  reader.guarded([&] { reader.reference(name); });
}

void XMLCALL XmltvReader::on_cdata_start(void* self) { self_of(self).in_cdata_ = true; }
void XMLCALL XmltvReader::on_cdata_end(void* self) { self_of(self).in_cdata_ = false; }
void XMLCALL XmltvReader::on_ignored(void* /*self*/, const XML_Char* /*data*/) {}
void XMLCALL XmltvReader::on_ignored_pi(void* /*self*/, const XML_Char* /*target*/, const XML_Char* /*data*/) {}

void XmltvReader::start_element(std::string_view name, const XML_Char** attributes) {
  ++depth_;
  if (!in_root_) {
    in_root_ = true;
    if (name != "tv") return stop(ReadStatus::done);
    DeclaredEntities declared = read_declared_entities(prolog_);
    prolog_ = std::string();
    if (declared.external || declared.unsupported) {
      return stop(ReadStatus::unsupported, "the document type declares what the guide reader does not read");
    }
    entities_.emplace(limits_, std::move(declared.entities));
  }
  // References in attribute values count against the limits as the page's reader counts them;
  // expat has replaced them already, so they are counted from the tag as written.
  int offset = 0;
  int size = 0;
  const char* context = XML_GetInputContext(parser_, &offset, &size);
  const int length = XML_GetCurrentByteCount(parser_);
  if (context != nullptr && length > 0 && offset + length <= size) {
    const std::string_view tag(context + offset, static_cast<std::size_t>(length));
    if (tag.find('&') != std::string_view::npos) entities_->count_references(tag);
  }

  if (depth_ == 2 && name == "programme") {
    in_programme_ = true;
    programme_ = ProgrammeFields{};
    for (const XML_Char** pair = attributes; *pair != nullptr; pair += 2) {
      const std::string_view key = pair[0];
      if (key == "channel") programme_.channel = trimmed(pair[1]);
      if (key == "start") programme_.start = trimmed(pair[1]);
      if (key == "stop") programme_.stop = trimmed(pair[1]);
    }
    return;
  }
  if (depth_ == 3 && in_programme_ && capturing_ == Field::none) {
    Field field = Field::none;
    if (name == "title" && !programme_.title) field = Field::title;
    if (name == "desc" && !programme_.description) field = Field::description;
    if (name == "category" && !programme_.category) field = Field::category;
    if (field != Field::none) {
      capturing_ = field;
      capture_depth_ = depth_;
      captured_.clear();
    }
  }
}

void XmltvReader::close_capture() {
  if (capturing_ == Field::none) return;
  std::string text = trimmed(std::move(captured_));
  captured_ = std::string();
  if (capturing_ == Field::title) programme_.title = std::move(text);
  if (capturing_ == Field::description) programme_.description = std::move(text);
  if (capturing_ == Field::category) programme_.category = std::move(text);
  capturing_ = Field::none;
}

void XmltvReader::end_element() {
  if (depth_ == capture_depth_) close_capture();
  if (depth_ == 2 && in_programme_) emit_programme();
  if (depth_ == 1) stop(ReadStatus::done);
  --depth_;
}

void XmltvReader::emit_programme() {
  in_programme_ = false;
  sink_(programme_);
}

void XmltvReader::text(std::string_view text) {
  if (depth_ == 0) return;
  // A replaced character or predefined entity reference arrives on its own, a few bytes long;
  // the page's reader counts each one.
  if (!in_cdata_ && text.size() <= 4) {
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(parser_, &offset, &size);
    if (context != nullptr && offset < size && context[offset] == '&') {
      const auto end = std::string_view(context + offset, static_cast<std::size_t>(size - offset)).find(';');
      if (end != std::string_view::npos) entities_->replace({context + offset + 1, end - 1});
    }
  }
  if (capturing_ != Field::none) captured_.append(text);
}

// A reference to an entity other than the predefined ones: replaced when the document declares
// it, else left as written.
void XmltvReader::reference(std::string_view name) {
  if (depth_ == 0 || !entities_) return;
  const std::string* value = entities_->replace(name);
  if (capturing_ == Field::none) return;
  if (value == nullptr) {
    captured_.append("&").append(name).append(";");
  } else {
    captured_.append(*value);
  }
}

}  // namespace velomir::guide
