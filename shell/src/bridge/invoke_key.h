#pragma once
// The invoke key: a per-run secret written into the transport script and
// sent back with every page call. Pages and frames that did not get the
// injected scripts cannot call the bridge.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mervo::bridge {

// Z85 (ZeroMQ RFC 32, rfc.zeromq.org): four bytes become
// five characters. The input length must be a multiple of 4.
Result<std::string> z85_encode(const std::uint8_t* data, std::size_t size);
// The text length must be a multiple of 5.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

class InvokeKey {
 public:
  // 16 bytes from the operating system's random source, Z85-encoded.
  static Result<InvokeKey> generate();
  static InvokeKey from_bytes(const std::array<std::uint8_t, 16>& bytes);

  const std::string& text() const { return text_; }
  // Compares in time that depends only on the lengths.
  bool matches(std::string_view candidate) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace mervo::bridge
