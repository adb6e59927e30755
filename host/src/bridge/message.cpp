#include "bridge/message.hpp"

namespace velomir::bridge {

core::Result<Call> parse_call(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return core::Error{"Malformed bridge call: not valid JSON"};
  if (!parsed.is_object()) return core::Error{"Malformed bridge call: expected an object"};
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
    reply["value"] = std::get<Bytes>(outcome.value);
  }
  // Invalid UTF-8 in texts (a file name, a header) is replaced, never fatal.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velomir::bridge
