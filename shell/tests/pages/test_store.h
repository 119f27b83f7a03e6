#pragma once
// Builds page stores from plain entries for tests, compressing each page the
// way the build does.

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pages/embedded_page_store.h"

namespace mervo::pages::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline std::vector<std::uint8_t> brotli_compress(std::string_view text) {
  std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = output.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, output.data());
  output.resize(size);
  return output;
}

// Pages given as (key, uncompressed text).
inline EmbeddedPageStore store_of(const std::vector<std::pair<std::string, std::string>>& pages) {
  EmbeddedPageStore::CompressedEntries entries;
  for (const auto& [key, text] : pages) entries[key] = brotli_compress(text);
  return EmbeddedPageStore(std::move(entries));
}

}  // namespace mervo::pages::testing
