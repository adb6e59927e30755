// The bridge's wire format.
//
// A call from the page is a JSON text {"op": "<service>.<operation>", "args": {...}};
// "args" may be left out and no other member is accepted. Every call gets
// exactly one reply: {"ok": true, "value": ...} or {"ok": false, "error": "<text>"}.
// The operations that return raw bytes are also reachable as byte calls
// (see byte_calls.hpp). JSON from the page is read strictly: an object that
// names a key twice is refused, not read as whichever copy the parser keeps.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/core/result.hpp"

namespace velomir::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

struct Call {
  std::string op;
  Json args;
};

core::Result<Call> parse_call(std::string_view text);

// Any JSON value, refused when it is not valid JSON or repeats a key.
core::Result<Json> parse_json(std::string_view text);

struct Outcome {
  bool ok = false;
  Payload value;
  std::string error;

  static Outcome success(Payload value) { return {true, std::move(value), {}}; }
  static Outcome failure(std::string error) { return {false, Json(), std::move(error)}; }
};

std::string encode_reply(const Outcome& outcome);

}  // namespace velomir::bridge
