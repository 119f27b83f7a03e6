// Hosts: domains through UTS #46, IPv4 (with its numeric forms), IPv6 and
// opaque hosts, as the WHATWG URL standard parses and serialises them.

#include "url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text_decoding.h"
#include "url/url_internal.h"

namespace mervo::url {
namespace {

// Turns the host part of a URL into a kind plus its serialised text, or an error. parse_host tries
// bracketed IPv6 first, then the opaque form when asked for, and otherwise converts the input to
// an ASCII domain. Only that converted domain is tested for a numeric ending, which sends it
// through the IPv4 parser and serialiser instead of keeping it as a domain. Addresses pass through
// a binary form, so different spellings of one address yield the same text. The only lasting state
// is a constant lookup table and one lazily opened ICU handle.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with is_ascii_hex_digit, since anything else falls
// through to the upper-case branch and gives a meaningless number.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// WHATWG URL Standard section forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// WHATWG URL Standard section forbidden-domain-code-point
constexpr auto kForbiddenDomainCodePoints = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    auto byte = static_cast<unsigned char>(c);
    // The domain set is the host set plus the remaining control bytes, '%' and DEL. Bytes from
    // 0x80 up stay allowed here.
    table[byte] = is_forbidden_host_code_point(byte) || byte <= 0x1F || byte == '%' || byte == 0x7F;
  }
  return table;
}();

bool is_forbidden_domain_code_point(unsigned char c) { return kForbiddenDomainCodePoints[c]; }

// WHATWG URL Standard section concept-ipv6-parser
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  // Reads past the end give -1, so the parser can look ahead without bounds checks. The cast to
  // unsigned char keeps a 0xFF byte from being mistaken for that end marker.
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  // A leading colon is valid only as part of "::". Both colons are consumed here, and compress
  // records the piece index just after the gap.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    // The separator after a piece was already consumed below, so a colon here is the second one of
    // "::". Only one gap may appear, because two would leave their lengths ambiguous.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    // Four hex digits at most keep the value within 16 bits. A fifth digit is left unread and is
    // rejected below, as it is neither a separator nor the end.
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<char>(at(pointer)))) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(static_cast<char>(at(pointer))));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them again
      // as decimal. The tail fills two pieces, hence the limit of 6 on the index.
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer)))) return std::nullopt;
        while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
          auto number = static_cast<std::uint32_t>(at(pointer) - '0');
          // An unset piece differs from a piece holding 0: a further digit after 0 means a leading
          // zero, so "01" is refused while "0" is accepted.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The inner loop ran to the end of the input, so nothing can follow an IPv4 tail.
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single trailing colon, as in "1:", is an error. In "1::" the second colon is still
      // unread here, so the outer loop handles it as the gap.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // The pieces read after the gap are moved to the end, last one first, leaving zeros in
    // between. For "::1" compress is 1 and piece_index is 2, so one swap moves the 1 from slot 1
    // to slot 7.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// WHATWG URL Standard section concept-ipv6-serializer
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 means a lone zero piece is never compressed, and the strict comparison below
  // keeps the earlier of two equally long runs.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string output = "[";
  bool ignore0 = false;
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    std::uint16_t piece = address[static_cast<std::size_t>(piece_index)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      // A preceding piece has already written its own colon, so one more completes the "::". Only
      // a run at the very start has to write both.
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (piece >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written even when it is 0, so 0x0010
      // gives "10" and an uncompressed zero piece gives "0".
      if (digit != 0 || started || shift == 0) {
        output.push_back(kHex[digit]);
        started = true;
      }
    }
    if (piece_index != 7) output.push_back(':');
  }
  output.push_back(']');
  return output;
}

// WHATWG URL Standard section ipv4-number-parser
// Values beyond 2^32 saturate; every caller rejects them anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The size test keeps a plain "0" decimal. "0x" and "0X" select hex, and any other leading zero
  // selects octal, so "010" is 8 and "08" fails.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only the prefix was present, as in "0x", which counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char c : input) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap stays above the largest limit parse_ipv4 uses, 2^32, so a capped value is still
    // rejected there. It also keeps the next multiplication far from overflowing 64 bits, however
    // many digits follow.
    if (value > kCap) value = kCap;
  }
  return value;
}

// WHATWG URL Standard section ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // The last part, after dropping one empty last part.
  std::string_view rest = input;
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  std::size_t dot = rest.rfind('.');
  std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// WHATWG URL Standard section concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = text::split(input, '.');
  // One trailing dot is tolerated, as in ends_in_a_number. An empty part anywhere else fails in
  // parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error{"IPv4 address with too many parts"};
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return Error{"invalid IPv4 address part"};
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Error{"IPv4 address part out of range"};
  }
  // The last part fills all the bytes the earlier parts leave over. "1.256" has two parts, so the
  // limit is 2^24, and the result is (1 << 24) + 256, or 1.0.1.0.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Error{"IPv4 address out of range"};
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t counter = 0; counter + 1 < numbers.size(); ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<std::uint32_t>(ipv4);
}

// WHATWG URL Standard section concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int i = 3; i >= 0; --i) {
    output += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) output.push_back('.');
  }
  return output;
}

// WHATWG URL Standard section concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input) {
  // The raw input is checked before encoding. '%' is not in this set, so existing percent escapes
  // are accepted, unlike in a domain.
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return Error{"forbidden host code point"};
    }
  }
  Host host{HostKind::kOpaque, std::string()};
  percent_encode_append(host.serialized, input, PercentEncodeSet::kC0Control);
  if (host.serialized.empty()) host.kind = HostKind::kEmpty;
  return host;
}

const UIDNA* uts46() {
  // WHATWG URL Standard section concept-domain-to-ascii: CheckHyphens false,
  // CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false,
  // Transitional_Processing false. VerifyDnsLength is off: its errors are
  // filtered out below, as ICU reports them unconditionally.
  static const UIDNA* idna = [] {
    // Runs once, on first use. A failed open is remembered as null, so each later non-ASCII domain
    // gets an error without another attempt.
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* created = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                         UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                     &status);
    return U_SUCCESS(status) ? created : nullptr;
  }();
  return idna;
}

}  // namespace

// An ASCII domain is only lowercased, "xn--" labels included: the web
// platform's URL data expects ASCII hosts never to fail IDNA validation
// (for example "a.b.c.xn--pokxncvks" and "xn--" parse).
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  bool ascii = true;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    result.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return Error{"IDNA processing unavailable"};
    std::string output(domain.size() * 4 + 64, '\0');
    // If the first guess at the size is too small, ICU reports the length it needs and the second
    // pass uses it, with one extra byte for the terminator. Should both passes overflow, result
    // stays empty and the check below reports an error.
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t length =
          uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), output.data(),
                                 static_cast<int32_t>(output.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        output.resize(static_cast<std::size_t>(length) + 1);
        continue;
      }
      if (U_FAILURE(status)) return Error{"domain to ASCII failed"};
      constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
      if ((info.errors & ~kIgnored) != 0) return Error{"domain to ASCII failed"};
      output.resize(static_cast<std::size_t>(length));
      result = std::move(output);
      break;
    }
  }
  if (result.empty()) return Error{"empty host"};
  // This must follow the conversion, because mapping and percent-decoding can both produce
  // forbidden characters. "a%2Fb" arrives here as "a/b" and is refused.
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return Error{"forbidden domain code point"};
    }
  }
  return result;
}

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails because its last character is not ']'. "[]" gets past this test, but
    // parse_ipv6 rejects the empty text.
    if (input.back() != ']' || input.size() < 2) return Error{"unclosed IPv6 address"};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Error{"invalid IPv6 address"};
    return Host{HostKind::kIpv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  // Ill-formed UTF-8 after percent-decoding becomes U+FFFD, which UTS #46
  // then rejects as disallowed.
  auto ascii_domain = domain_to_ascii(
      input.find('%') == std::string_view::npos ? input : std::string_view(text::percent_decode(input)));
  if (!ascii_domain) return ascii_domain.error();
  if (ends_in_a_number(*ascii_domain)) {
    auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return ipv4.error();
    return Host{HostKind::kIpv4, serialize_ipv4(*ipv4)};
  }
  return Host{HostKind::kDomain, std::move(ascii_domain.value())};
}

}  // namespace mervo::url
