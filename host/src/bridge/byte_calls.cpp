/*
 * Checks and carries out byte calls. `serve` first refuses with 404 any request that lacks the
 * token, a known origin or GET, and refuses with 400 a query it cannot read. It then hands the
 * call to the dispatcher as a byte-URL caller and turns the Outcome into a status, content type
 * and body. The token comes from `random_token` unless the constructor is given one.
 */
#include "bridge/byte_calls.hpp"

#include <sys/random.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace velomir::bridge {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

// Compares without stopping at the first difference.
bool same_token(std::string_view given, std::string_view expected) {
  // A length mismatch returns early, so only the length shows in the timing. For equal lengths
  // every byte is compared and the differences are ORed together, so a token wrong in its first
  // character takes as long as one wrong in its last.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// Null for a malformed escape: the page's encodeURIComponent never makes one.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters. For "%4" at the end, i is 0 and i + 2 equals the size
    // 2, so the text is refused rather than read past its end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "%7B" gives 7 * 16 + 11 = 123, the byte '{'.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

ByteAnswer text_answer(int status, std::string_view text, std::string allow_origin = {}) {
  return {status, kText, Bytes(text.begin(), text.end()), std::move(allow_origin)};
}

}  // namespace

ByteCalls::ByteCalls(Dispatcher& dispatcher, std::string window, std::vector<std::string> origins, std::string token)
    : dispatcher_(dispatcher), window_(std::move(window)), origins_(std::move(origins)), token_(std::move(token)) {}

std::string ByteCalls::random_token() {
  unsigned char bytes[24];
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so it is called again for the rest. A failure
  // throws instead of building a token from unfilled bytes.
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) throw std::runtime_error("no random bytes for the bridge token");
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    // Each byte becomes two lowercase digits, high half first: 0xA7 gives "a7", so 24 bytes give
    // 48 digits.
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0F];
  }
  return token;
}

void ByteCalls::serve(const ByteRequest& request, std::function<void(ByteAnswer)> answer) {
  // Strangers learn nothing, not even whether the operation exists.
  const auto slash = request.path.find('/');
  const bool known_origin = std::find(origins_.begin(), origins_.end(), request.origin) != origins_.end();
  if (slash == std::string_view::npos || !same_token(request.path.substr(0, slash), token_) || !known_origin ||
      request.method != "GET") {
    // No allow_origin is set here, so the answer carries no Access-Control-Allow-Origin for the
    // asking page.
    answer(text_answer(404, "Not found"));
    return;
  }

  const std::string malformed = "Malformed bridge call: the query must be args=<a JSON object>";
  std::string arguments = "{}";
  if (!request.query.empty()) {
    // Only a single args parameter is read. "args=%7B%7D" decodes to "{}", while "x=1" or
    // "args=...&y=2" is refused with 400.
    if (request.query.rfind("args=", 0) != 0 || request.query.find('&') != std::string_view::npos) {
      answer(text_answer(400, malformed, request.origin));
      return;
    }
    auto decoded = percent_decode(request.query.substr(5));
    if (!decoded) {
      answer(text_answer(400, malformed, request.origin));
      return;
    }
    arguments = std::move(*decoded);
  }
  auto parsed = parse_json(arguments);
  if (!parsed.ok() || !parsed.value().is_object()) {
    // A text that is not JSON, or that repeats a key, is reported with parse_json's own message.
    // Valid JSON that is not an object gets the general message.
    answer(text_answer(400, parsed.ok() ? malformed : parsed.error(), request.origin));
    return;
  }

  // Everything after the first slash is the op name. The permission set decides whether it may
  // run, and it refuses any non-byte call from a byte_url caller.
  Call call{std::string(request.path.substr(slash + 1)), std::move(parsed).value()};
  const Caller caller{window_, request.origin, Transport::byte_url};
  // The origin is copied into the lambda because the answer may come after serve returns, when
  // request is no longer known to exist.
  dispatcher_.dispatch(caller, std::move(call), [answer = std::move(answer), origin = request.origin](Outcome outcome) {
    if (!outcome.ok) return answer(text_answer(500, outcome.error, origin));
    if (auto* bytes = std::get_if<Bytes>(&outcome.value)) {
      return answer({200, "application/octet-stream", std::move(*bytes), origin});
    }
    const std::string json = std::get<Json>(outcome.value).dump();
    answer({200, "application/json", Bytes(json.begin(), json.end()), origin});
  });
}

}  // namespace velomir::bridge
