/*
 * Makes the key as printable text and checks candidates against it. A key starts as 16 random
 * bytes, which the Z85 encoder turns into 20 characters; matching then works on that text and
 * never decodes it. The decoder is the encoder's inverse and refuses text that does not stand for
 * whole 32-bit groups.
 */
#include "bridge/invoke_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace mervo::bridge {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Inverts the alphabet at compile time: an octet outside it keeps -1, and the highest digit, 84,
// still fits a signed byte.
constexpr std::array<std::int8_t, 256> make_decoder() {
  std::array<std::int8_t, 256> decoder{};
  for (auto& entry : decoder) entry = -1;
  for (std::size_t i = 0; i < kZ85Alphabet.size(); ++i) {
    decoder[static_cast<unsigned char>(kZ85Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return decoder;
}
constexpr auto kZ85Decoder = make_decoder();

}  // namespace

// RFC 32 encoding: each four octets, read as a big-endian
// 32-bit number, become five base-85 digits, most significant first.
Result<std::string> z85_encode(const std::uint8_t* data, std::size_t size) {
  if (size % 4 != 0) return Error{"Z85 input length must be a multiple of 4"};
  std::string text;
  text.reserve(size / 4 * 5);
  for (std::size_t offset = 0; offset < size; offset += 4) {
    // The octets 0, 0, 0, 86 give the value 86, which is 1 * 85 + 1, so the digits are 0, 0, 0, 1,
    // 1 and the text is "00011".
    std::uint32_t value = (std::uint32_t{data[offset]} << 24) | (std::uint32_t{data[offset + 1]} << 16) |
                          (std::uint32_t{data[offset + 2]} << 8) | std::uint32_t{data[offset + 3]};
    char digits[5];
    // Remainders come out least significant first, so the digits are filled from the end.
    for (int i = 4; i >= 0; --i) {
      digits[i] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(digits, 5);
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return Error{"Z85 text length must be a multiple of 5"};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t offset = 0; offset < text.size(); offset += 5) {
    // Needs 64 bits: five digits of 84 make 4437053124, more than 32 bits hold, and a narrower
    // type would wrap before the range check below.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const std::int8_t digit = kZ85Decoder[static_cast<unsigned char>(text[offset + i])];
      if (digit < 0) return Error{"Z85 text holds a character outside the alphabet"};
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return Error{"Z85 group exceeds 32 bits"};
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return bytes;
}

Result<InvokeKey> InvokeKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it gave any bytes, so ask again.
      if (errno == EINTR) continue;
      return Error{std::string("cannot read operating-system randomness: ") + std::strerror(errno)};
    }
    // The call may give fewer bytes than asked for; the next round fills the rest.
    filled += static_cast<std::size_t>(got);
  }
  return from_bytes(bytes);
}

InvokeKey InvokeKey::from_bytes(const std::array<std::uint8_t, 16>& bytes) {
  // value() cannot meet an error here, since 16 is a multiple of 4.
  return InvokeKey(z85_encode(bytes.data(), bytes.size()).value());
}

bool InvokeKey::matches(std::string_view candidate) const {
  if (candidate.size() != text_.size()) return false;
  // Gathers the differing bits of every position instead of returning at the first mismatch, so
  // the time does not tell how long a matching prefix is. volatile keeps the compiler from cutting
  // the loop short.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    difference = difference | static_cast<unsigned char>(text_[i] ^ candidate[i]);
  }
  return difference == 0;
}

}  // namespace mervo::bridge
