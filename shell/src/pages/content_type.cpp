#include "pages/content_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace mervo::pages {
namespace {

// WHATWG MIME Sniffing Standard section reading-the-resource-header
constexpr std::size_t kResourceHeaderLimit = 1445;

using Bytes = std::span<const std::uint8_t>;

Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// WHATWG MIME Sniffing Standard section whitespace-byte
bool is_whitespace_byte(std::uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

// WHATWG MIME Sniffing Standard section tag-terminating-byte
bool is_tag_terminating_byte(std::uint8_t b) { return b == 0x20 || b == 0x3E; }

// WHATWG MIME Sniffing Standard section binary-data-byte
bool is_binary_data_byte(std::uint8_t b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// WHATWG MIME Sniffing Standard section pattern-matching-algorithm
// An empty mask stands for all 0xFF.
bool pattern_matches(Bytes input, std::string_view pattern, std::string_view mask = {},
                     bool skip_leading_whitespace = false) {
  // 2. If input's length is less than pattern's length, return false.
  if (input.size() < pattern.size()) return false;
  // 3-4. Skip ignored bytes.
  std::size_t s = 0;
  if (skip_leading_whitespace) {
    while (s < input.size() && is_whitespace_byte(input[s])) ++s;
  }
  // 5-6. Compare masked bytes.
  for (std::size_t p = 0; p < pattern.size(); ++p, ++s) {
    if (s >= input.size()) return false;
    const auto mask_byte = mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(mask[p]);
    if ((input[s] & mask_byte) != static_cast<std::uint8_t>(pattern[p])) return false;
  }
  // 7.
  return true;
}

// The HTML rows of step 1: the pattern, then one tag-terminating byte; ASCII
// letters compare under mask 0xDF (case-insensitive); leading whitespace is
// ignored.
bool html_tag_matches(Bytes input, std::string_view tag) {
  std::size_t s = 0;
  while (s < input.size() && is_whitespace_byte(input[s])) ++s;
  const Bytes rest = input.subspan(s);
  if (rest.size() < tag.size() + 1) return false;
  for (std::size_t p = 0; p < tag.size(); ++p) {
    const bool letter = tag[p] >= 'A' && tag[p] <= 'Z';
    const std::uint8_t mask = letter ? 0xDF : 0xFF;
    if ((rest[p] & mask) != static_cast<std::uint8_t>(tag[p])) return false;
  }
  return is_tag_terminating_byte(rest[tag.size()]);
}

struct Signature {
  std::string_view pattern;
  std::string_view mime_type;
  std::string_view mask = {};
};

// Masks for the rows with four "any byte" positions after a four-byte tag.
constexpr std::string_view kRiffMask("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 14);
constexpr std::string_view kRiffMask12 = kRiffMask.substr(0, 12);

// WHATWG MIME Sniffing Standard section image-type-pattern-matching-algorithm
constexpr std::array kImageSignatures{
    Signature{std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    Signature{std::string_view("\x00\x00\x02\x00", 4), "image/x-icon"},
    Signature{"BM", "image/bmp"},
    Signature{"GIF87a", "image/gif"},
    Signature{"GIF89a", "image/gif"},
    Signature{std::string_view("RIFF\x00\x00\x00\x00WEBPVP", 14), "image/webp", kRiffMask},
    Signature{"\x89PNG\r\n\x1A\n", "image/png"},
    Signature{"\xFF\xD8\xFF", "image/jpeg"},
};

// WHATWG MIME Sniffing Standard section audio-or-video-type-pattern-matching-algorithm
// (the signature rows; MP4 and WebM are matched by their own algorithms below)
constexpr std::array kAudioVideoSignatures{
    Signature{".snd", "audio/basic"},
    // "\0" where a hex digit follows: "\x00A" would be the one byte 0x0A.
    Signature{std::string_view("FORM\0\0\0\0AIFF", 12), "audio/aiff", kRiffMask12},
    Signature{"ID3", "audio/mpeg"},
    Signature{std::string_view("OggS\x00", 5), "application/ogg"},
    Signature{std::string_view("MThd\x00\x00\x00\x06", 8), "audio/midi"},
    Signature{std::string_view("RIFF\0\0\0\0AVI ", 12), "video/avi", kRiffMask12},
    Signature{std::string_view("RIFF\x00\x00\x00\x00WAVE", 12), "audio/wave", kRiffMask12},
};

// WHATWG MIME Sniffing Standard section archive-type-pattern-matching-algorithm
constexpr std::array kArchiveSignatures{
    Signature{"\x1F\x8B\x08", "application/x-gzip"},
    Signature{"PK\x03\x04", "application/zip"},
};

template <std::size_t N>
std::optional<std::string_view> match_table(Bytes input, const std::array<Signature, N>& table) {
  for (const auto& row : table) {
    if (pattern_matches(input, row.pattern, row.mask)) return row.mime_type;
  }
  return std::nullopt;
}

// WHATWG MIME Sniffing Standard section signature-for-mp4
bool matches_mp4_signature(Bytes input) {
  // 1-2.
  if (input.size() < 12) return false;
  // 3. box-size: the first four bytes, big-endian.
  const std::uint32_t box_size = (std::uint32_t{input[0]} << 24) | (std::uint32_t{input[1]} << 16) |
                                 (std::uint32_t{input[2]} << 8) | std::uint32_t{input[3]};
  // 4.
  if (input.size() < box_size || box_size % 4 != 0) return false;
  // 5. Bytes 4 to 7 are "ftyp".
  if (!pattern_matches(input.subspan(4), "ftyp")) return false;
  // 6. The major brand begins with "mp4".
  if (pattern_matches(input.subspan(8), "mp4")) return true;
  // 7-8. A compatible brand begins with "mp4".
  for (std::size_t bytes_read = 16; bytes_read < box_size; bytes_read += 4) {
    if (pattern_matches(input.subspan(bytes_read), "mp4")) return true;
  }
  return false;
}

// WHATWG MIME Sniffing Standard section signature-for-webm
bool matches_webm_signature(Bytes input) {
  const std::size_t length = input.size();
  // 2-3.
  if (length < 4) return false;
  if (!pattern_matches(input, "\x1A\x45\xDF\xA3")) return false;
  // 4-5.
  std::size_t iter = 4;
  while (iter < length && iter < 38) {
    // 5.1 An EBML DocType element (0x42 0x82).
    if (iter + 1 < length && input[iter] == 0x42 && input[iter + 1] == 0x82) {
      iter += 2;
      if (iter >= length) break;
      // WHATWG MIME Sniffing Standard section parse-a-vint: only its size matters.
      std::uint8_t mask = 128;
      std::size_t number_size = 1;
      while (number_size < 8 && (input[iter] & mask) == 0) {
        mask >>= 1;
        ++number_size;
      }
      iter += number_size;
      if (iter >= length) break;
      // WHATWG MIME Sniffing Standard section matching-a-padded-sequence
      std::size_t offset = iter;
      while (offset < length && input[offset] == 0x00) ++offset;
      if (pattern_matches(input.subspan(offset), "webm")) return true;
    }
    ++iter;
  }
  return false;
}

}  // namespace

// WHATWG MIME Sniffing Standard section rules-for-identifying-an-unknown-mime-type
// The MP3-without-ID3 frame scan is not carried out; such data falls through
// to the binary check.
std::string sniff_unknown_mime_type(std::string_view resource_header) {
  Bytes input = as_bytes(resource_header.substr(0, kResourceHeaderLimit));

  // 1. The sniff-scriptable rows: HTML, XML and PDF.
  static constexpr std::array kHtmlTags{
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
  };
  for (const char* tag : kHtmlTags) {
    if (html_tag_matches(input, tag)) return "text/html";
  }
  if (pattern_matches(input, "<?xml", {}, /*skip_leading_whitespace=*/true)) return "text/xml";
  if (pattern_matches(input, "%PDF-")) return "application/pdf";

  // 2. PostScript and the byte order marks.
  if (pattern_matches(input, "%!PS-Adobe-")) return "application/postscript";
  // The byte order marks' rows are four bytes long, the last ones masked out.
  constexpr std::string_view kBomMask2("\xFF\xFF\x00\x00", 4);
  constexpr std::string_view kBomMask3("\xFF\xFF\xFF\x00", 4);
  if (pattern_matches(input, std::string_view("\xFE\xFF\x00\x00", 4), kBomMask2)) return "text/plain";
  if (pattern_matches(input, std::string_view("\xFF\xFE\x00\x00", 4), kBomMask2)) return "text/plain";
  if (pattern_matches(input, std::string_view("\xEF\xBB\xBF\x00", 4), kBomMask3)) return "text/plain";

  // 3. Images.
  if (auto type = match_table(input, kImageSignatures)) return std::string(*type);
  // 4. Audio and video.
  if (auto type = match_table(input, kAudioVideoSignatures)) return std::string(*type);
  if (matches_mp4_signature(input)) return "video/mp4";
  if (matches_webm_signature(input)) return "video/webm";
  // 5. Archives.
  if (auto type = match_table(input, kArchiveSignatures)) return std::string(*type);

  // 6-7. Text or binary.
  if (std::none_of(input.begin(), input.end(), is_binary_data_byte)) return "text/plain";
  return "application/octet-stream";
}

std::optional<std::string> mime_type_for_extension(std::string_view path) {
  const auto last_slash = path.rfind('/');
  const auto name = last_slash == std::string_view::npos ? path : path.substr(last_slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
      {"html", "text/html"},       {"htm", "text/html"},       {"css", "text/css"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"}, {"json", "application/json"},
      {"map", "application/json"}, {"txt", "text/plain"},      {"csv", "text/csv"},
      {"xml", "application/xml"},  {"svg", "image/svg+xml"},   {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
      {"webp", "image/webp"},      {"avif", "image/avif"},     {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},        {"woff", "font/woff"},      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"otf", "font/otf"},        {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},  {"mp4", "video/mp4"},       {"webm", "video/webm"},
  }};
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return std::nullopt;
}

std::string local_page_content_type(std::string_view bytes, std::string_view requested_path) {
  std::string sniffed = sniff_unknown_mime_type(bytes);
  if (sniffed != "text/plain" && sniffed != "application/octet-stream") return sniffed;
  if (auto by_extension = mime_type_for_extension(requested_path)) return *by_extension;
  // Unknown binary data is never labelled as a document.
  if (sniffed == "application/octet-stream") return sniffed;
  return "text/html";
}

}  // namespace mervo::pages
