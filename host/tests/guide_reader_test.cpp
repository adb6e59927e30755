// The host's guide reader: the same result whatever the pieces the document arrives in, the
// unpacking front, the page's rules for times and text, and the bounds on hostile documents.
// The differential test (interface/tests/e2e) holds the results against the page's reader.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/guide/guide_document.hpp"
#include "services/guide/guide_service.hpp"
#include "services/guide/xmltv_rules.hpp"
#include "support/loopback_server.hpp"
#include "support/test_loop.hpp"

namespace velomir::guide {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters byte for byte; no encoding is applied.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Feeds the input in slices of at most piece bytes, e.g. 10 bytes in pieces of 4 go as 4, 4 and 2,
// and stops feeding once feed returns false; finish is called either way, so a refused document
// still yields a result.
DocumentResult read_in_pieces(const Bytes& input, std::size_t piece, DocumentLimits limits = {}) {
  GuideDocument document(limits);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (!document.feed(std::span(input).subspan(at, std::min(piece, input.size() - at)))) break;
  }
  return document.finish();
}

Bytes gzip(const Bytes& input) {
  z_stream z{};
  // Window bits of 16 + 15 make zlib write a gzip header and trailer instead of a zlib wrapper;
  // the fastest level keeps the large inputs quick.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus spare room, so the single Z_FINISH call below can write the whole stream in
  // one go.
  Bytes out(deflateBound(&z, input.size()) + 64);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is the number of bytes actually written, which trims the spare room.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes xz(const Bytes& input) {
  // lzma_stream_buffer_bound gives the largest size the encoded stream can take, so one call fits;
  // written then trims the buffer.
  Bytes out(lzma_stream_buffer_bound(input.size()));
  std::size_t written = 0;
  // Preset 0 is the fastest level, and the stream carries a CRC64 check.
  lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, input.data(), input.size(), out.data(), &written, out.size());
  out.resize(written);
  return out;
}

// A document with a bit of everything a piece boundary could split.
const std::string kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE tv [<!ENTITY ch \"Channel &amp; One\"><!ENTITY both \"&ch; &#233;\">]>\n"
    "<tv>\n"
    "<programme channel=\"&ch;\" start=\"20240315193000 +0100\" stop=\"20240315203000 +0100\">"
    "<title lang=\"en\">  &both; &lt;3 <![CDATA[Q&A <live>]]> caf\xc3\xa9 \xf0\x9f\x98\x80 </title>"
    "<desc>Line one\r\nline two &#x1F600; &nbsp;</desc><category>News</category></programme>\n"
    "<programme channel=\"two\" start=\"202403151930\"><title>Open</title></programme>\n"
    "<programme channel=\"two\" start=\"2024031521\" stop=\"20240315220000\"><title/></programme>\n"
    "<!-- a comment --><?pi data?>\n"
    "</tv>\n";

TEST(GuideDocument, GivesTheSameResultWhateverThePiecesTheDocumentArrivesIn) {
  const Bytes input = bytes_of(kGuide);
  // One piece holding the whole input is the reference every split read is compared with.
  const DocumentResult whole = read_in_pieces(input, input.size());
  ASSERT_EQ(whole.outcome, Outcome::ok) << whole.message;
  EXPECT_EQ(compact_guide_counts(whole.compact).programmes, 3u);
  // A piece size of 1 alone splits between every pair of bytes; the larger sizes move the
  // boundaries to other offsets inside tags, entities, CDATA and multi-byte characters.
  for (std::size_t piece = 1; piece <= 64; ++piece) {
    const DocumentResult split = read_in_pieces(input, piece);
    ASSERT_EQ(split.outcome, Outcome::ok) << "pieces of " << piece << ": " << split.message;
    EXPECT_EQ(split.compact, whole.compact) << "pieces of " << piece;
  }
}

TEST(GuideDocument, UnpacksGzipAndXzInOnePieceAndInMany) {
  const Bytes input = bytes_of(kGuide);
  // The reference is the plain text read in one piece, so unpacking must not change the compact
  // form.
  const Bytes expected = read_in_pieces(input, input.size()).compact;
  for (const Bytes& packed : {gzip(input), xz(input)}) {
    // The whole stream, single bytes, and sizes 7 and 100, which cut the gzip or xz headers and
    // blocks at different places.
    for (const std::size_t piece : {packed.size(), std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
      const DocumentResult result = read_in_pieces(packed, piece);
      ASSERT_EQ(result.outcome, Outcome::ok) << result.message;
      EXPECT_EQ(result.compact, expected);
    }
  }
}

TEST(GuideDocument, ReadsSeveralGzipMembersOneAfterTheOther) {
  const std::string text = kGuide;
  const std::size_t half = text.size() / 2;
  Bytes packed = gzip(bytes_of(text.substr(0, half)));
  const Bytes rest = gzip(bytes_of(text.substr(half)));
  // Two gzip members glued together, each holding half the text; the reader has to continue into
  // the second member once the first ends.
  packed.insert(packed.end(), rest.begin(), rest.end());
  // 3-byte pieces put boundaries inside each member's header and at the seam between them; 1 << 20
  // exceeds the text, so the reference is read in one piece.
  EXPECT_EQ(read_in_pieces(packed, 3).compact, read_in_pieces(bytes_of(text), 1 << 20).compact);
}

TEST(GuideDocument, IgnoresDamageAfterTheDocumentEndsWhateverThePieces) {
  // The CRC in the gzip trailer is wrong; the document itself (longer than the part looked at
  // for its encoding) has ended before it.
  std::string text = kGuide;
  text.insert(text.find("</tv>"), std::string(4096, ' '));
  Bytes packed = gzip(bytes_of(text));
  // A gzip trailer is four CRC bytes followed by four length bytes, so the byte six from the end
  // lies inside the CRC.
  packed[packed.size() - 6] ^= 0xff;
  const Bytes expected = read_in_pieces(bytes_of(text), 1 << 20).compact;
  for (const std::size_t piece : {packed.size(), std::size_t{3}}) {
    const DocumentResult result = read_in_pieces(packed, piece);
    ASSERT_EQ(result.outcome, Outcome::ok) << result.message;
    EXPECT_EQ(result.compact, expected);
  }
}

struct HostileCase {
  const char* name;
  Bytes input;
  Outcome outcome;
  const char* message_part;
};

// Each level defines an entity as ten references to the level below, so l9 expands to 10^9 copies
// of "lol", about three billion characters, from a few hundred bytes of input.
Bytes billion_laughs() {
  std::string levels;
  for (int level = 1; level <= 9; ++level) {
    std::string value;
    for (int i = 0; i < 10; ++i) value += "&l" + std::to_string(level - 1) + ";";
    levels += "<!ENTITY l" + std::to_string(level) + " \"" + value + "\">";
  }
  return bytes_of("<!DOCTYPE tv [<!ENTITY l0 \"lol\">" + levels +
                  "]><tv><programme channel=\"a\" start=\"20240101000000\" stop=\"20240101010000\">"
                  "<title>&l9;</title></programme></tv>");
}

// "<tv>" then endless white space: unpacks far beyond what it weighs.
Bytes gzip_bomb() {
  std::string text = "<tv>";
  // 64 MiB of spaces, four times the 16 MiB unpacked limit the test below sets.
  text.append(64u << 20, ' ');
  return gzip(bytes_of(text));
}

TEST(GuideDocument, EndsHostileAndBrokenDocumentsPlainly) {
  Bytes cut = gzip(bytes_of(kGuide));
  // Half the gzip stream, so the input ends inside the compressed data.
  cut.resize(cut.size() / 2);
  // Limit breaches are refused, unpacking failures fail, and input that is not a usable guide is
  // unsupported; an empty message_part matches any message.
  const std::vector<HostileCase> cases = {
      {"a billion laughs", billion_laughs(), Outcome::refused, "limit"},
      {"a flat entity bomb",
       bytes_of("<!DOCTYPE tv [<!ENTITY big \"" + std::string(10000, 'x') + "\">]><tv><title>" +
                [] {
                  std::string refs;
                  // 1001 references to a 10000-character entity make 10,010,000 characters in one
                  // title, though no single entity is large.
                  for (int i = 0; i < 1001; ++i) refs += "&big;";
                  return refs;
                }() +
                "</title></tv>"),
       Outcome::refused, "limit"},
      {"an entity that refers to itself",
       bytes_of("<!DOCTYPE tv [<!ENTITY a \"x&b;\"><!ENTITY b \"&a;\">]><tv><title>&a;</title></tv>"), Outcome::refused,
       "itself"},
      {"a gzip bomb", gzip_bomb(), Outcome::failed, "larger than"},
      {"a gzip file cut off", cut, Outcome::failed, "cut off"},
      {"a body that is not XML", bytes_of("{\"error\": \"not a guide\"}"), Outcome::unsupported, ""},
      {"an external entity",
       bytes_of("<!DOCTYPE tv [<!ENTITY s SYSTEM \"file:///etc/hostname\">]><tv><title>&s;</title></tv>"),
       Outcome::unsupported, ""},
  };
  DocumentLimits limits;
  // Lowered to 16 MiB, so the gzip bomb, which unpacks to 64 MiB, crosses it.
  limits.unpacked_bytes = 16u << 20;
  for (const auto& c : cases) {
    // 4096-byte pieces, so every case arrives over many feed calls.
    const DocumentResult result = read_in_pieces(c.input, 4096, limits);
    EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.message_part), std::string::npos) << c.name << ": " << result.message;
  }
}

TEST(GuideDocument, ReadsAnHtmlErrorPageAsAGuideWithoutProgrammes) {
  // An HTML error page still parses: the read ends ok with no programmes rather than with an
  // error.
  const DocumentResult result = read_in_pieces(
      bytes_of("<!DOCTYPE html><html><head><title>502</title></head><body><p>Bad gateway</p></body></html>"), 10);
  ASSERT_EQ(result.outcome, Outcome::ok) << result.message;
  EXPECT_EQ(compact_guide_counts(result.compact).programmes, 0u);
}

TEST(GuideDocument, ReplacesInvalidUtf8AsThePageDecoderDoes) {
  // Fed one byte at a time, so the invalid bytes also sit at piece boundaries.
  const auto read_title = [](const std::string& title) {
    const DocumentResult result = read_in_pieces(
        bytes_of("<tv><programme channel=\"a\" start=\"20240101000000\" stop=\"20240101010000\"><title>" + title +
                 "</title></programme></tv>"),
        1);
    EXPECT_EQ(result.outcome, Outcome::ok) << result.message;
    // The text of every string sits at the end of the compact form.
    return std::string(result.compact.begin(), result.compact.end());
  };
  // The literals are split because "\xe9B" would be read as a single hex escape; the lone byte
  // 0xE9 must become the three-byte U+FFFD replacement while A and B survive.
  EXPECT_NE(read_title("A\xe9"
                       "B")
                .find("A\xef\xbf\xbd"
                      "B"),
            std::string::npos);
  // A four-byte sequence missing its last byte also turns into a replacement character.
  EXPECT_NE(read_title("\xf0\x9f\x98").find("\xef\xbf\xbd"), std::string::npos);
}

TEST(GuideDocument, KeepsTheEntriesReadBeforeACut) {
  // The cut falls 20 bytes into the start tag of the third programme, so the document ends
  // mid-tag.
  const std::string cut = kGuide.substr(0, kGuide.find("<programme channel=\"two\" start=\"2024031521\"") + 20);
  const DocumentResult result = read_in_pieces(bytes_of(cut), 5);
  ASSERT_EQ(result.outcome, Outcome::ok) << result.message;
  // The outcome stays ok, and one programme is counted from what came before the cut.
  EXPECT_EQ(compact_guide_counts(result.compact).programmes, 1u);
}

// The channel elements of a compact form as (id, names), decoded the page's way; ASCII only, so
// the text offsets are byte offsets.
using ChannelList = std::vector<std::pair<std::string, std::vector<std::string>>>;

ChannelList channels_of(const Bytes& compact) {
  // Reads a 32-bit value at a byte offset in the machine's byte order, through memcpy because the
  // offset need not be aligned.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, compact.data() + at, sizeof value);
    return value;
  };
  // Header fields at fixed offsets give the string, key, programme, channel and name counts, with
  // the 64-bit text size at offset 32.
  const std::uint32_t strings = u32(16), keys = u32(20), programmes = u32(24), channels = u32(40), names = u32(44);
  std::uint64_t text_bytes;
  std::memcpy(&text_bytes, compact.data() + 32, sizeof text_bytes);
  const std::size_t offsets = kCompactHeaderBytes;
  // After the header come strings + 1 string offsets, 8 bytes per key and 12 per programme, then
  // the channel id column; e.g. 2 strings, no keys and no programmes put the ids 12 bytes after
  // the header.
  const std::size_t ids = offsets + 4 * (strings + 1) + 8 * keys + 12 * programmes;
  // Then one name count per channel, then the flat list of name indices that all channels share in
  // order.
  const std::size_t counts = ids + 4 * channels;
  const std::size_t name_indices = counts + 4 * channels;
  // The text of every string is the last text_bytes bytes of the buffer.
  const std::size_t text = compact.size() - text_bytes;
  const auto string = [&](std::uint32_t index) {
    // A string spans from its own offset to the next string's offset, which is why the offset
    // table has one entry more than there are strings.
    const std::uint32_t start = u32(offsets + 4 * index);
    return std::string(compact.begin() + static_cast<std::ptrdiff_t>(text + start),
                       compact.begin() + static_cast<std::ptrdiff_t>(text + u32(offsets + 4 * (index + 1))));
  };
  ChannelList list;
  std::size_t name = 0;
  for (std::uint32_t c = 0; c < channels; ++c) {
    std::vector<std::string> kept;
    // name keeps advancing across channels, so each channel takes the next count of indices from
    // the shared list.
    for (std::uint32_t n = 0; n < u32(counts + 4 * c); ++n) kept.push_back(string(u32(name_indices + 4 * name++)));
    list.emplace_back(string(u32(ids + 4 * c)), kept);
  }
  // Every name index must be used up: the header's name count must equal the sum of the
  // per-channel counts.
  EXPECT_EQ(name, names);
  return list;
}

TEST(GuideDocument, KeepsChannelElementsUnderThePagesRules) {
  std::string many;
  for (int i = 0; i < 10; ++i) many += "<display-name>N" + std::to_string(i) + "</display-name>";
  // The expected list below shows the rules: ids and names are trimmed, and an empty CDATA name or
  // a name one unit over kChannelNameUnits is dropped. A second element with an id already seen is
  // skipped, and so is an element with an empty id. Only eight of ten names are kept, and child
  // markup is reduced to its text.
  const std::string text =
      "<tv><channel id=\" bbc1.uk \"><display-name> BBC One </display-name><display-name>BBC 1 &amp; more"
      "</display-name><display-name><![CDATA[]]></display-name><display-name>" +
      std::string(kChannelNameUnits + 1, 'L') +
      "</display-name></channel>"
      "<channel id=\"bbc1.uk\"><display-name>Second element of the same id</display-name></channel>"
      "<channel id=\"\"><display-name>No id</display-name></channel>"
      "<channel id=\"many\">" +
      many +
      "</channel>"
      "<channel id=\"plain\"><icon src=\"x.png\"/><display-name lang=\"en\">Plain <b>One</b></display-name></channel>"
      "<programme channel=\"bbc1.uk\" start=\"20240101000000\" stop=\"20240101010000\"><title>T</title></programme>"
      "</tv>";
  const DocumentResult whole = read_in_pieces(bytes_of(text), 1 << 20);
  ASSERT_EQ(whole.outcome, Outcome::ok) << whole.message;
  ASSERT_TRUE(is_valid_compact_guide(whole.compact));
  const ChannelList expected = {
      {"bbc1.uk", {"BBC One", "BBC 1 & more"}},
      {"many", {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7"}},
      {"plain", {"Plain One"}},
  };
  EXPECT_EQ(channels_of(whole.compact), expected);
  // 3-byte pieces must give the very same bytes as the whole-document read.
  EXPECT_EQ(read_in_pieces(bytes_of(text), 3).compact, whole.compact);
}

TEST(CompactGuide, RefusesAnOlderFormatAndChannelNamesOutOfRange) {
  const DocumentResult result =
      read_in_pieces(bytes_of("<tv><channel id=\"a\"><display-name>A</display-name></channel></tv>"), 1 << 20);
  ASSERT_TRUE(is_valid_compact_guide(result.compact));
  Bytes older = result.compact;
  older[4] = 1;  // the version before channel elements
  EXPECT_FALSE(is_valid_compact_guide(older));
  Bytes damaged = result.compact;
  // The one name index sits right before the padding that ends the columns.
  const std::size_t name_index = kCompactHeaderBytes + 4 * (2 + 1) + 4 * 2;
  // The offset table takes 4 * 3 bytes and the id and count columns 4 bytes each, so the index
  // sits 20 bytes past the header; 9 names a string beyond the two that exist, which validation
  // must catch.
  damaged[name_index] = 9;
  EXPECT_FALSE(is_valid_compact_guide(damaged));
}

TEST(XmltvRules, ReadsTimesAsThePageDoes) {
  // NaN marks times that must be rejected; NaN never compares equal, so those cases are checked
  // with isnan.
  const double nan = std::nan("");
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"20240315193000 +0100", 1710527400000},
      {"20240315193000 -0430", 1710547200000},
      {"20240315193000+0100", 1710527400000},
      {"20240315193000", 1710531000000},
      {"20240315193000 +01", 1710531000000},
      {"20240315193000\xc2\xa0+0100", 1710527400000},  // a no-break space is white space to the page
      {"202403151930 +0100", 1710527400000},
      {"2024031519", 1710529200000},
      {"20240315", 1710460800000},
      {"19000101000000 +0100", -2208992400000},
      {"20240229000000", 1709164800000},
      {"", 0},
      {"2024", 0},
      {" 20240315193000", 0},
      {"20240231120000", nan},
      {"20230229120000", nan},
      {"20240315240000", nan},
      {"20240315193060", nan},
      {"20240315193000 +2400", nan},
  };
  // Expected values are milliseconds since the Unix epoch. "20240315193000" reads as UTC,
  // 1710531000000; "+0100" subtracts an hour (3600000), giving 1710527400000, and "-0430" adds
  // 16200000. A two-digit "+01" is ignored and missing minutes or seconds count as zero. Leading
  // space, empty text and "2024" give 0; impossible dates, hour 24, second 60 or offset +2400 give
  // NaN.
  for (const auto& c : cases) {
    const double got = parse_xmltv_time(c.text);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.text;
    } else {
      EXPECT_EQ(got, c.expected) << c.text;
    }
  }
}

TEST(XmltvRules, TrimsAsJavaScriptDoes) {
  // Follows JavaScript's trim: Unicode white space and the byte-order mark go, while other
  // non-ASCII characters stay.
  EXPECT_EQ(js_trim(" \t\n a b \r\n"), "a b");
  EXPECT_EQ(js_trim("\xc2\xa0"
                    "a"
                    "\xe3\x80\x80"),
            "a");  // no-break and ideographic spaces
  EXPECT_EQ(js_trim("\xef\xbb\xbf"
                    "a"),
            "a");  // a byte-order mark
  // A non-space two-byte character is kept intact.
  EXPECT_EQ(js_trim("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(js_trim("   "), "");
}

// The service over real HTTP: a guide read and cached, a failed status, a damaged cache file.
class GuideServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Per-process folder, cleared first so a cache left from an interrupted run cannot be picked
    // up.
    folder_ = std::filesystem::temp_directory_path() / ("velomir-guide-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Waits again and again until the load leaves the loading state, then returns that status; a
  // loop timeout or an error answer returns a default LoadStatus, which the callers' state checks
  // then reject.
  LoadStatus finish(GuideService& service, std::uint64_t id) {
    std::optional<LoadStatus> last;
    for (;;) {
      std::optional<core::Result<LoadStatus>> answer;
      service.wait(id, [&](core::Result<LoadStatus> status) { answer = std::move(status); });
      EXPECT_TRUE(loop_.run_until([&] { return answer.has_value(); }));
      if (!answer || !answer->ok()) return {};
      if (answer->value().state != LoadStatus::State::loading) return answer->value();
    }
  }

  testing::TestLoop loop_;
  std::filesystem::path folder_;
};

TEST_F(GuideServiceTest, LoadsCachesAndRefusesWhatItShould) {
  // Only /guide.xml.gz serves the gzip-packed kGuide; every other path gets 404.
  testing::LoopbackServer server([](const testing::ServerRequest& request, testing::Connection& connection) {
    if (request.target == "/guide.xml.gz") {
      const Bytes packed = gzip(bytes_of(kGuide));
      connection.respond(200, "OK", std::string(packed.begin(), packed.end()));
    } else {
      connection.respond(404, "Not Found", "missing");
    }
  });
  http::HttpService http(loop_);
  GuideService service(loop_, http, folder_.string());

  http::Request request;
  request.url = server.url("/guide.xml.gz");
  // kGuide holds three programmes, so a ready load must report three.
  const LoadStatus ready = finish(service, service.load(request, "programs-one"));
  ASSERT_EQ(ready.state, LoadStatus::State::ready) << ready.message;
  EXPECT_EQ(ready.programmes, 3u);
  const std::string cached = service.cache_path("programs-one");
  EXPECT_TRUE(std::filesystem::exists(cached));

  std::optional<std::optional<std::pair<std::uint64_t, LoadStatus>>> opened;
  // The callback assumes the open itself succeeds; the inner optional is empty when there is no
  // usable cache.
  service.open_cache("programs-one", [&](auto result) { opened = std::move(result).value(); });
  ASSERT_TRUE(loop_.run_until([&] { return opened.has_value(); }));
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ((*opened)->second.bytes, ready.bytes);
  // Reads from the opened cache starting at 0; this one piece must hold all of the cached bytes.
  auto piece = service.read((*opened)->first, 0);
  ASSERT_TRUE(piece.ok());
  EXPECT_EQ(piece.value().size(), ready.bytes);

  // Cut in half, the file is no cache at all.
  std::filesystem::resize_file(cached, std::filesystem::file_size(cached) / 2);
  opened.reset();
  service.open_cache("programs-one", [&](auto result) { opened = std::move(result).value(); });
  ASSERT_TRUE(loop_.run_until([&] { return opened.has_value(); }));
  EXPECT_FALSE(opened->has_value());

  request.url = server.url("/missing.xml");
  // A 404 ends as a failed load carrying the status, and nothing is cached under the new name.
  const LoadStatus missing = finish(service, service.load(request, "programs-two"));
  EXPECT_EQ(missing.state, LoadStatus::State::failed);
  EXPECT_EQ(missing.http_status, 404);
  EXPECT_EQ(missing.message, "EPG download failed: 404");
  EXPECT_FALSE(std::filesystem::exists(service.cache_path("programs-two")));
}

}  // namespace
}  // namespace velomir::guide
