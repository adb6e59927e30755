#include "services/guide/xmltv_reader.hpp"

#include <cstring>
#include <stdexcept>

namespace velomir::guide {
namespace {

// A document type this large is an attack or a mistake, never a guide; the page reads it itself.
constexpr std::size_t kPrologLimit = 4 * 1024 * 1024;
// The longest tag (or cut reference) carried from one piece of text to the next.
constexpr std::size_t kTokenLimit = 16 * 1024 * 1024;
// What expat is handed at once.
constexpr std::size_t kExpatPiece = 1024 * 1024;
constexpr auto npos = std::string_view::npos;

XmltvReader& self_of(void* self) { return *static_cast<XmltvReader*>(self); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// "\r\n" and a lone "\r" become "\n", as the page's reader makes them before it reads the text.
void normalise_line_ends(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
}

bool contains(std::string_view text, char c) { return std::memchr(text.data(), c, text.size()) != nullptr; }

}  // namespace

XmltvReader::XmltvReader(EntityLimits limits, Sink sink, ChannelSink channel_sink)
    : parser_(XML_ParserCreate("UTF-8")),
      sink_(std::move(sink)),
      channel_sink_(std::move(channel_sink)),
      limits_(limits) {
  if (parser_ == nullptr) throw std::runtime_error("the XML reader could not be created");
  XML_SetUserData(parser_, this);
  XML_SetStartElementHandler(parser_, &XmltvReader::on_root);
  // Nothing outside the document is ever read; with a (never loaded) foreign DTD, the document
  // type may name entities expat does not know without failing the document.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_UseForeignDTD(parser_, XML_TRUE);
}

XmltvReader::~XmltvReader() { XML_ParserFree(parser_); }

void XmltvReader::stop(ReadStatus status, std::string problem) {
  if (status_ != ReadStatus::reading) return;
  status_ = status;
  problem_ = std::move(problem);
}

ReadStatus XmltvReader::feed(std::string_view text) {
  if (status_ != ReadStatus::reading) return status_;
  if (in_content_) {
    feed_content(text);
  } else {
    feed_prolog(text);
  }
  return status_;
}

ReadStatus XmltvReader::finish() {
  if (status_ != ReadStatus::reading) return status_;
  if (!in_content_) {
    XML_Parse(parser_, "", 0, XML_TRUE);
    if (root_at_) enter_content();
    if (status_ != ReadStatus::reading) return status_;
    // No root element: a document without programmes.
    if (!in_content_) return status_ = ReadStatus::done;
  }
  // Complete, or cut short: the entries read so far stand, and so does an open one, with the
  // fields that were closed before the cut, as the page's reader keeps it.
  if (in_programme_) {
    capturing_ = Field::none;
    emit_programme();
  }
  return status_ = ReadStatus::done;
}

// The prolog: expat checks it until the root element's start tag, where the content begins.

void XMLCALL XmltvReader::on_root(void* self, const XML_Char* /*name*/, const XML_Char** /*attributes*/) {
  auto& reader = self_of(self);
  reader.root_at_ = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(reader.parser_));
  XML_StopParser(reader.parser_, XML_FALSE);
}

void XmltvReader::feed_prolog(std::string_view text) {
  if (prolog_.size() + text.size() > kPrologLimit) {
    return stop(ReadStatus::unsupported, "the document type is too large");
  }
  prolog_.append(text);
  // XML allows no C0 control but tab and line ends, and the page's reader keeps them: expat reads
  // up to the first one, which must come after the root's start tag.
  std::size_t usable = 0;
  while (usable < text.size() && !is_control(text[usable])) ++usable;
  std::string_view rest = text.substr(0, usable);
  while (!rest.empty() && !root_at_) {
    const std::size_t piece = std::min(rest.size(), kExpatPiece);
    if (XML_Parse(parser_, rest.data(), static_cast<int>(piece), XML_FALSE) == XML_STATUS_ERROR && !root_at_) {
      return stop(ReadStatus::unsupported, std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                                               std::to_string(XML_GetCurrentLineNumber(parser_)));
    }
    rest.remove_prefix(piece);
  }
  if (root_at_) return enter_content();
  if (usable < text.size()) stop(ReadStatus::unsupported, "a control character before the guide's root element");
}

void XmltvReader::enter_content() {
  in_content_ = true;
  if (*root_at_ > prolog_.size()) return stop(ReadStatus::unsupported, "the root element could not be found");
  DeclaredEntities declared = read_declared_entities(std::string_view(prolog_).substr(0, *root_at_));
  if (declared.external || declared.unsupported) {
    return stop(ReadStatus::unsupported, "the document type declares what the guide reader does not read");
  }
  entities_.emplace(limits_, std::move(declared.entities));
  const std::string content = prolog_.substr(*root_at_);
  prolog_ = std::string();
  feed_content(content);
}

// The content, from the root's start tag on.

void XmltvReader::feed_content(std::string_view text) {
  try {
    while (status_ == ReadStatus::reading) {
      if (pending_.empty()) {
        const std::size_t used = scan(text);
        if (status_ == ReadStatus::reading) pending_.assign(text.substr(used));
        break;
      }
      if (text.empty()) break;
      // Complete the token the last piece cut with as little of this one as will do.
      const std::size_t held = pending_.size();
      const std::size_t take = std::min(text.size(), std::max<std::size_t>(held, 4096));
      pending_.append(text.substr(0, take));
      const std::size_t used = scan(pending_);
      if (used >= held) {
        // Past the cut: go on in this piece itself.
        pending_.clear();
        text.remove_prefix(used - held);
      } else {
        pending_.erase(0, used);
        text.remove_prefix(take);
      }
    }
  } catch (const EntityRefusal& refusal) {
    stop(ReadStatus::refused, refusal.what());
  } catch (const std::exception& error) {
    stop(ReadStatus::unsupported, error.what());
  }
  if (pending_.size() > kTokenLimit) {
    stop(ReadStatus::unsupported, "a tag of the guide is longer than " + std::to_string(kTokenLimit >> 20) + " MB");
  }
}

std::size_t XmltvReader::scan(std::string_view buffer) {
  std::size_t at = 0;
  while (at < buffer.size() && status_ == ReadStatus::reading) {
    // Comments, processing instructions and CDATA sections run on across pieces.
    if (within_ != Within::text) {
      const std::string_view end = within_ == Within::instruction ? "?>" : within_ == Within::comment ? "-->" : "]]>";
      const std::size_t found = buffer.find(end, at);
      std::size_t until = found;
      if (found == npos) {
        // Keep what could begin the end, and a "\r" that a "\n" may follow.
        until = buffer.size() > at + end.size() - 1 ? buffer.size() - (end.size() - 1) : at;
        if (until > at && buffer[until - 1] == '\r') --until;
      }
      if (within_ == Within::cdata) marked_section(buffer.substr(at, until - at));
      if (found == npos) return until;
      at = found + end.size();
      within_ = Within::text;
      continue;
    }

    const void* open = std::memchr(buffer.data() + at, '<', buffer.size() - at);
    if (open == nullptr) {
      // The text goes on in the next piece: keep a reference it may cut, and a last "\r".
      std::size_t until = buffer.size();
      for (std::size_t back = buffer.size(); back > at; --back) {
        const char c = buffer[back - 1];
        if (c == '&') until = back - 1;
        if (c == '&' || c == ';' || is_space(c)) break;
      }
      if (until > at && buffer[until - 1] == '\r') --until;
      text_run(buffer.substr(at, until - at));
      return until;
    }
    const auto tag = static_cast<std::size_t>(static_cast<const char*>(open) - buffer.data());
    text_run(buffer.substr(at, tag - at));
    at = tag;
    if (at + 1 >= buffer.size()) return at;

    std::size_t after = npos;
    const std::string_view rest = buffer.substr(at);
    switch (rest[1]) {
      case '/':
        after = scan_end_tag(buffer, at);
        break;
      case '?':
        within_ = Within::instruction;
        after = at + 2;
        break;
      case '!':
        if (rest.starts_with("<!--")) {
          within_ = Within::comment;
          after = at + 4;
        } else if (rest.starts_with("<![CDATA[")) {
          within_ = Within::cdata;
          after = at + 9;
        } else if (std::string_view("<!--").starts_with(rest) || std::string_view("<![CDATA[").starts_with(rest)) {
          return at;
        } else {
          stop(ReadStatus::unsupported, "a declaration inside the guide's content");
        }
        break;
      default:
        after = scan_start_tag(buffer, at);
        break;
    }
    if (after == npos) return at;  // cut (or stopped): the tag waits for the next piece
    at = after;
  }
  return at;
}

// `<name attribute="value" ...>` or `.../>`: the position after it, npos when it is cut or was
// not plain XML (then the reader has stopped).
std::size_t XmltvReader::scan_start_tag(std::string_view buffer, std::size_t at) {
  const std::size_t size = buffer.size();
  const auto refuse = [&](const char* what) {
    stop(ReadStatus::unsupported, std::string("a tag the guide reader does not read: ") + what);
    return npos;
  };
  const auto odd = [](char c) { return c == '<' || c == '&' || c == '"' || c == '\'' || c == '='; };
  std::size_t p = at + 1;
  while (p < size && !is_space(buffer[p]) && buffer[p] != '>' && buffer[p] != '/') {
    if (odd(buffer[p])) return refuse("an odd character in a name");
    ++p;
  }
  if (p == size) return npos;
  const std::string_view name = buffer.substr(at + 1, p - at - 1);
  if (name.empty()) return refuse("no name");
  attributes_.clear();
  for (;;) {
    const std::size_t before = p;
    while (p < size && is_space(buffer[p])) ++p;
    if (p == size) return npos;
    if (buffer[p] == '>') {
      start_element(name, false);
      return p + 1;
    }
    if (buffer[p] == '/') {
      if (p + 1 == size) return npos;
      if (buffer[p + 1] != '>') return refuse("a stray \"/\"");
      start_element(name, true);
      return p + 2;
    }
    if (p == before) return refuse("attributes not set apart");
    const std::size_t name_at = p;
    while (p < size && !is_space(buffer[p]) && buffer[p] != '=' && buffer[p] != '>' && buffer[p] != '/') {
      if (odd(buffer[p])) return refuse("an odd character in an attribute name");
      ++p;
    }
    if (p == size) return npos;
    const std::string_view attribute = buffer.substr(name_at, p - name_at);
    while (p < size && is_space(buffer[p])) ++p;
    if (p == size) return npos;
    if (buffer[p] != '=') return refuse("an attribute without a value");
    ++p;
    while (p < size && is_space(buffer[p])) ++p;
    if (p == size) return npos;
    const char quote = buffer[p];
    if (quote != '"' && quote != '\'') return refuse("an unquoted attribute value");
    const std::size_t close = buffer.find(quote, p + 1);
    if (close == npos) return npos;
    attributes_.push_back({attribute, buffer.substr(p + 1, close - p - 1)});
    p = close + 1;
  }
}

// `</name>`, which must close the element open last.
std::size_t XmltvReader::scan_end_tag(std::string_view buffer, std::size_t at) {
  const std::size_t size = buffer.size();
  std::size_t p = at + 2;
  while (p < size && !is_space(buffer[p]) && buffer[p] != '>') ++p;
  const std::string_view name = buffer.substr(at + 2, p - at - 2);
  while (p < size && is_space(buffer[p])) ++p;
  if (p == size) return npos;
  if (buffer[p] != '>' || open_.empty() || name != std::string_view(open_names_).substr(open_.back())) {
    stop(ReadStatus::unsupported, "an end tag that does not close the element open last");
    return npos;
  }
  end_element();
  return p + 1;
}

void XmltvReader::start_element(std::string_view name, bool empty) {
  const std::size_t depth = open_.size() + 1;
  if (depth == 1 && name != "tv") return stop(ReadStatus::done);
  const bool programme = depth == 2 && name == "programme";
  const bool channel = depth == 2 && name == "channel" && channel_sink_;
  if (channel) {
    in_channel_ = true;
    channel_.id.clear();
    channel_.names.clear();
  }
  if (programme) {
    in_programme_ = true;
    programme_.channel.clear();
    programme_.start.clear();
    programme_.stop.clear();
    programme_.has_title = programme_.has_description = programme_.has_category = false;
  }
  // The page decodes every attribute value, so the references of each count; of repeated
  // attributes, the last one holds.
  for (const Attribute& attribute : attributes_) {
    std::string* field = nullptr;
    if (programme && attribute.name == "channel") field = &programme_.channel;
    if (programme && attribute.name == "start") field = &programme_.start;
    if (programme && attribute.name == "stop") field = &programme_.stop;
    if (channel && attribute.name == "id") field = &channel_.id;
    if (field == nullptr) {
      if (contains(attribute.value, '&')) decode(attribute.value, nullptr);
      continue;
    }
    decoded_.clear();
    decode(attribute.value, &decoded_);
    field->assign(js_trim(decoded_));
  }
  if (depth == 3 && in_programme_ && capturing_ == Field::none) {
    Field field = Field::none;
    if (name == "title" && !programme_.has_title) field = Field::title;
    if (name == "desc" && !programme_.has_description) field = Field::description;
    if (name == "category" && !programme_.has_category) field = Field::category;
    if (field != Field::none) {
      capturing_ = field;
      capture_depth_ = depth;
      captured_.clear();
    }
  }
  if (depth == 3 && in_channel_ && capturing_ == Field::none && name == "display-name") {
    capturing_ = Field::display_name;
    capture_depth_ = depth;
    captured_.clear();
  }
  open_.push_back(open_names_.size());
  open_names_.append(name);
  if (empty) end_element();
}

void XmltvReader::end_element() {
  const std::size_t depth = open_.size();
  if (capturing_ != Field::none && depth == capture_depth_) close_capture();
  if (depth == 2 && in_programme_) emit_programme();
  if (depth == 2 && in_channel_) emit_channel();
  open_names_.resize(open_.back());
  open_.pop_back();
  if (depth == 1) stop(ReadStatus::done);
}

void XmltvReader::close_capture() {
  const std::string_view text = js_trim(captured_);
  switch (capturing_) {
    case Field::title:
      programme_.title.assign(text);
      programme_.has_title = true;
      break;
    case Field::description:
      programme_.description.assign(text);
      programme_.has_description = true;
      break;
    case Field::category:
      programme_.category.assign(text);
      programme_.has_category = true;
      break;
    case Field::display_name:
      if (!text.empty() && channel_.names.size() < kNamesPerChannel && utf16_length(text) <= kChannelNameUnits) {
        channel_.names.emplace_back(text);
      }
      break;
    case Field::none:
      break;
  }
  capturing_ = Field::none;
}

void XmltvReader::emit_programme() {
  in_programme_ = false;
  sink_(programme_);
}

void XmltvReader::emit_channel() {
  in_channel_ = false;
  channel_sink_(channel_);
}

void XmltvReader::text_run(std::string_view run) {
  if (run.empty()) return;
  const bool capture = capturing_ != Field::none;
  if (!capture && !contains(run, '&')) return;
  decode(run, capture ? &captured_ : nullptr);
}

// A CDATA section's text: taken as it stands, but for its line ends.
void XmltvReader::marked_section(std::string_view text) {
  if (capturing_ == Field::none || text.empty()) return;
  if (contains(text, '\r')) {
    normalise_line_ends(text, normalised_);
    text = normalised_;
  }
  captured_.append(text);
}

void XmltvReader::decode(std::string_view text, std::string* out) {
  if (out != nullptr && contains(text, '\r')) {
    normalise_line_ends(text, normalised_);
    text = normalised_;
  }
  if (!contains(text, '&')) {
    if (out != nullptr) out->append(text);
    return;
  }
  std::size_t copied = 0;
  for_each_reference(text, [&](std::string_view token, std::size_t start, std::size_t end) {
    const std::string* value = entities_->replace(token);
    if (value == nullptr || out == nullptr) return;
    out->append(text.substr(copied, start - copied));
    out->append(*value);
    copied = end;
  });
  if (out != nullptr) out->append(text.substr(copied));
}

}  // namespace velomir::guide
