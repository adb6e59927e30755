/*
 * Reads JSON from the page strictly and writes replies. parse_json watches the parser's events to
 * catch a key repeated within one object. parse_call builds on it to check the call's shape, and
 * encode_reply turns an Outcome into the reply text.
 */
#include "bridge/message.hpp"

#include <set>

namespace velomir::bridge {

core::Result<Json> parse_json(std::string_view text) {
  // The keys seen so far in each object that is still open.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  Json parsed = Json::parse(
      text,
      [&](int /*depth*/, Json::parse_event_t event, Json& value) {
        // Each object gets its own key set, pushed at its start and popped at its end. So
        // {"a":{"x":1},"b":{"x":2}} passes, while {"x":1,"x":2} sets repeated.
        if (event == Json::parse_event_t::object_start) {
          open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
          if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Json::parse_event_t::key && !open_objects.empty()) {
          if (!open_objects.back().insert(value.get<std::string>()).second) repeated = true;
        }
        // Returning true keeps every value; the callback only watches.
        return true;
      },
      /*allow_exceptions=*/false);
  // Invalid JSON is reported first, even if a repeated key was seen before the error.
  if (parsed.is_discarded()) return core::Error{"Malformed bridge call: not valid JSON"};
  if (repeated) return core::Error{"Malformed bridge call: a key appears twice in one object"};
  return parsed;
}

core::Result<Call> parse_call(std::string_view text) {
  auto read = parse_json(text);
  if (!read.ok()) return core::Error{read.error()};
  Json parsed = std::move(read).value();
  if (!parsed.is_object()) return core::Error{"Malformed bridge call: expected an object"};
  // Every member is checked, so {"op":"a","extra":1} is refused before op is read.
  for (const auto& [key, value] : parsed.items()) {
    if (key != "op" && key != "args") return core::Error{"Malformed bridge call: unexpected member \"" + key + "\""};
  }
  const auto op = parsed.find("op");
  if (op == parsed.end() || !op->is_string() || op->get_ref<const std::string&>().empty()) {
    return core::Error{"Malformed bridge call: \"op\" must be a non-empty text"};
  }
  Call call;
  call.op = op->get<std::string>();
  const auto args = parsed.find("args");
  // Leaving args out and setting it to null both give an empty object.
  if (args == parsed.end() || args->is_null()) {
    call.args = Json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    return core::Error{"Malformed bridge call: \"args\" must be an object"};
  }
  return call;
}

std::string encode_reply(const Outcome& outcome) {
  Json reply;
  reply["ok"] = outcome.ok;
  if (!outcome.ok) {
    reply["error"] = outcome.error;
  } else if (const auto* json = std::get_if<Json>(&outcome.value)) {
    reply["value"] = *json;
  } else {
    // Bytes are written as a JSON array of numbers, one per byte.
    reply["value"] = std::get<Bytes>(outcome.value);
  }
  // Invalid UTF-8 in texts (a file name, a header) is replaced, never fatal.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velomir::bridge
