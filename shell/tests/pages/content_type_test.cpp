#include "pages/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace mervo::pages {
namespace {

struct SniffCase {
  const char* name;
  std::string bytes;
  const char* expected;
};

void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, IdentifiesTheUnknownType) {
  EXPECT_EQ(sniff_unknown_mime_type(GetParam().bytes), GetParam().expected);
}

std::string bytes(const char* data, std::size_t size) { return std::string(data, size); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SniffTest,
    ::testing::Values(
        SniffCase{"doctype_lower_case", "<!doctype html>\n<html>", "text/html"},
        SniffCase{"doctype_after_whitespace", " \t\r\n\x0C<!DOCTYPE HTML>", "text/html"},
        SniffCase{"doctype_space_terminated", "<!DoCtYpE hTmL lang>", "text/html"},
        SniffCase{"tag_needs_terminating_byte", "<htmlx>", "text/plain"},
        SniffCase{"tag_at_end_of_data", "<html", "text/plain"},
        SniffCase{"p_tag", "<p>hello</p>", "text/html"}, SniffCase{"b_tag_upper", "<B>bold</B>", "text/html"},
        SniffCase{"comment", "<!-- x -->", "text/html"},
        SniffCase{"script_tag", "<script>1</script>", "text/html"},
        SniffCase{"xml_is_case_sensitive", "<?XML version", "text/plain"},
        SniffCase{"xml", "  <?xml version=\"1.0\"?>", "text/xml"},
        SniffCase{"pdf", "%PDF-1.7\n", "application/pdf"},
        SniffCase{"postscript", "%!PS-Adobe-3.0", "application/postscript"},
        SniffCase{"utf8_bom_then_html", "\xEF\xBB\xBF<html>", "text/plain"},
        SniffCase{"utf16le_bom", bytes("\xFF\xFE<\0h\0", 6), "text/plain"},
        SniffCase{"png", bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), "image/png"},
        SniffCase{"gif89a", "GIF89a\x01\x00", "image/gif"},
        SniffCase{"gif_other_version", "GIF90a", "text/plain"},
        SniffCase{"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        SniffCase{"webp", bytes("RIFF\x24\0\0\0WEBPVP8 ", 16), "image/webp"},
        SniffCase{"wave_is_not_webp", bytes("RIFF\x24\0\0\0WAVEfmt ", 16), "audio/wave"},
        SniffCase{"avi", bytes("RIFF\x24\0\0\0AVI LIST", 16), "video/avi"},
        SniffCase{"aiff", bytes("FORM\x24\0\0\0AIFFCOMM", 16), "audio/aiff"},
        SniffCase{"icon", bytes("\0\0\x01\0\x01\0", 6), "image/x-icon"},
        SniffCase{"bmp", "BM\x36\x10", "image/bmp"},
        SniffCase{"ogg", bytes("OggS\0\x02", 6), "application/ogg"},
        SniffCase{"mp3_with_id3", "ID3\x03", "audio/mpeg"},
        SniffCase{"mp4",
                  bytes("\0\0\0\x18"
                        "ftypmp42\0\0\0\0isommp42",
                        24),
                  "video/mp4"},
        SniffCase{"mp4_compatible_brand",
                  bytes("\0\0\0\x18"
                        "ftypisom\0\0\0\0isommp41",
                        24),
                  "video/mp4"},
        SniffCase{"mp4_box_longer_than_data",
                  bytes("\0\0\0\x40"
                        "ftypmp42\0\0\0\0",
                        16),
                  "application/octet-stream"},
        SniffCase{"webm", bytes("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16), "video/webm"},
        SniffCase{"gzip", bytes("\x1F\x8B\x08\0", 4), "application/x-gzip"},
        SniffCase{"zip", bytes("PK\x03\x04\x14\0", 6), "application/zip"},
        SniffCase{"plain_text", "body { color: red }\n", "text/plain"}, SniffCase{"empty", "", "text/plain"},
        SniffCase{"binary", bytes("\x01\x02\x03", 3), "application/octet-stream"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ContentTypeCase {
  const char* name;
  std::string bytes;
  const char* requested_path;
  const char* expected;
};

void PrintTo(const ContentTypeCase& c, std::ostream* os) { *os << c.name; }

class LocalContentTypeTest : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(LocalContentTypeTest, BytesFirstThenExtension) {
  EXPECT_EQ(local_page_content_type(GetParam().bytes, GetParam().requested_path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalContentTypeTest,
    ::testing::Values(
        // A signature wins over the extension.
        ContentTypeCase{"html_bytes_under_css_name", "<!doctype html>", "style.css", "text/html"},
        ContentTypeCase{"png_bytes_under_txt_name", "\x89PNG\r\n\x1A\n", "notes.txt", "image/png"},
        // Plain text: the extension decides, case-insensitively.
        ContentTypeCase{"css", "body{}", "assets/app.css", "text/css"},
        ContentTypeCase{"js_upper_case", "export {}", "APP.JS", "text/javascript"},
        ContentTypeCase{"json", "{}", "data.json", "application/json"},
        ContentTypeCase{"svg_without_xml_declaration", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                        "logo.svg", "image/svg+xml"},
        ContentTypeCase{"dot_in_directory_only", "text", "v1.2/readme", "text/html"},
        // Unrecognised extension: HTML.
        ContentTypeCase{"unknown_extension", "text", "page.xyz", "text/html"},
        ContentTypeCase{"no_extension", "text", "about", "text/html"},
        // Binary data: a known extension decides; otherwise it stays binary.
        ContentTypeCase{"wasm", std::string("\0asm\x01\0\0\0", 8), "app.wasm", "application/wasm"},
        ContentTypeCase{"woff2", std::string("wOF2\0\x01\0\0", 8), "font.woff2", "font/woff2"},
        ContentTypeCase{"unknown_binary", std::string("\x01\x02", 2), "blob", "application/octet-stream"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervo::pages
