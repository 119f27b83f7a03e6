#pragma once
// The local pages carried inside the program. The directory named by the
// configuration's frontend_dist is Brotli-compressed into the binary when the
// program is built; nothing is read from disk at run time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace mervo::pages {

// Read-only map from absolute page path ("/index.html") to the page's bytes,
// stored Brotli-compressed (RFC 7932). Every lookup decompresses afresh into
// its own buffer, so one store is read from any thread without locks.
class EmbeddedPageStore {
 public:
  using CompressedEntries = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

  EmbeddedPageStore() = default;
  explicit EmbeddedPageStore(CompressedEntries compressed_pages)
      : compressed_pages_(std::move(compressed_pages)) {}

  // The decompressed page stored under exactly this key. Nothing when the key
  // is absent or its data does not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // The stored (compressed) bytes, for size reports and tests.
  const CompressedEntries& compressed_entries() const { return compressed_pages_; }

 private:
  CompressedEntries compressed_pages_;
};

// Decodes one complete Brotli stream. Nothing when the data is not exactly
// one valid stream (truncated, corrupt, or followed by extra bytes).
std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::vector<std::uint8_t>& compressed);

// The store holding the pages embedded at build time.
EmbeddedPageStore build_embedded_page_store();

// The 32x32 straight-alpha RGBA window icon decoded at build time from
// icons/32x32.png (4096 bytes).
std::optional<platform::RgbaImage> build_default_window_icon();

}  // namespace mervo::pages
