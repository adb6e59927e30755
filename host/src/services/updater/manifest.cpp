/*
 * Turns the update server's JSON answer into a `Release` for one platform key. It rejects text
 * over the size limit, members of the wrong type or length, a version that `parse_version`
 * refuses, a URL that is not http or https, and a size outside 1 byte to 4 GiB. A missing platform
 * entry gives its own message, not a "not a release manifest" one.
 */
#include "services/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace velomir::updater {
namespace {

using Json = nlohmann::json;

// Every format error shares this prefix, followed by the reason.
core::Error not_a_manifest(const std::string& why) {
  return core::Error{"The update server's answer is not a release manifest: " + why};
}

// A member's text, or an error naming it.
core::Result<std::string> text_member(const Json& object, const char* name, bool required, std::size_t max_length) {
  const auto found = object.find(name);
  // A missing or null member is an error only when required; otherwise it becomes the empty
  // string.
  if (found == object.end() || found->is_null()) {
    if (required) return not_a_manifest(std::string("\"") + name + "\" is missing");
    return std::string();
  }
  if (!found->is_string()) return not_a_manifest(std::string("\"") + name + "\" is not text");
  const auto& text = found->get_ref<const std::string&>();
  // The length is counted in bytes of the UTF-8 text, not in characters.
  if (text.size() > max_length) return not_a_manifest(std::string("\"") + name + "\" is too long");
  return text;
}

}  // namespace

// Chosen at compile time from the target architecture macros.
std::string platform_name() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

core::Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  // The size is checked before parsing, which bounds the parser's work.
  if (text.size() > kMaxManifestBytes) return not_a_manifest("it is larger than 1 MiB");
  // Parsing with exceptions off turns invalid JSON into a discarded value rather than a throw.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) return not_a_manifest("it is not JSON");
  if (!document.is_object()) return not_a_manifest("it is not a JSON object");

  auto version_text = text_member(document, "version", true, kMaxVersionLength);
  if (!version_text.ok()) return core::Error{version_text.error()};
  const auto version = parse_version(version_text.value());
  if (!version) return not_a_manifest("\"" + version_text.value() + "\" is not a version number");
  auto date = text_member(document, "date", false, 64);
  if (!date.ok()) return core::Error{date.error()};
  auto notes = text_member(document, "notes", false, 64 * 1024);
  if (!notes.ok()) return core::Error{notes.error()};

  const auto packages = document.find("packages");
  if (packages == document.end() || !packages->is_object()) return not_a_manifest("\"packages\" is missing");
  const auto package = packages->find(std::string(platform));
  if (package == packages->end()) {
    return core::Error{"The update server offers no package of version " + version->text + " for this system (" +
                       std::string(platform) + ")"};
  }
  if (!package->is_object()) return not_a_manifest("the package entry is not an object");
  auto url = text_member(*package, "url", true, 2048);
  if (!url.ok()) return core::Error{url.error()};
  const std::string& address = url.value();
  if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) {
    return not_a_manifest("the package address is not an http or https URL");
  }
  auto signature = text_member(*package, "signature", false, 4096);
  if (!signature.ok()) return core::Error{signature.error()};
  const auto size = package->find("size");
  // is_number_unsigned rejects negative and fractional numbers; 0 and anything above
  // kMaxPackageBytes are refused too.
  if (size == package->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > kMaxPackageBytes) {
    return not_a_manifest("the package size is missing or not a positive whole number of at most 4 GiB");
  }
  return Release{*version, date.value(), notes.value(), address, size->get<std::uint64_t>(), signature.value()};
}

}  // namespace velomir::updater
