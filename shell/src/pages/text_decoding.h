#pragma once
// Byte-level decoders used on local-origin request paths and page bodies.
// Both accept any input and never fail.

#include <string>
#include <string_view>

namespace mervo::pages {

// https://url.spec.whatwg.org/#percent-decode
// "%" followed by two hex digits becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view input);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
// Valid UTF-8 comes back unchanged; each maximal invalid subsequence becomes
// one U+FFFD REPLACEMENT CHARACTER.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace mervo::pages
