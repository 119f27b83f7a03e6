#pragma once
// Byte-level text helpers shared by the URL code, the local origin and the
// bridge transport. They accept any input and never fail.

#include <string>
#include <string_view>
#include <vector>

namespace mervo::text {

// WHATWG URL Standard section percent-decode
// "%" followed by two hex digits becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view input);

// WHATWG Encoding Standard section utf-8-decode-without-bom
// Valid UTF-8 comes back unchanged; each maximal invalid subsequence becomes
// one U+FFFD REPLACEMENT CHARACTER.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether two texts are equal when ASCII letters compare without case, as
// HTTP header names and methods do.
bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

// Appends the UTF-8 encoding of one code point.
void append_utf8(std::string& out, char32_t code_point);

// The parts between separators, empty ones included: "a..b" gives "a", "",
// "b"; "" gives one empty part. The parts view `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace mervo::text
