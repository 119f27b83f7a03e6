/*
 * Keeps the packaged pages compressed in memory and unpacks one when it is asked for.
 * build_embedded_page_store copies the generated tables into a map; get finds an entry and hands
 * it to brotli_decompress, which starts a new decoder on each call, so lookups share no state that
 * they change. The window icon takes a separate path: its pixels are copied as they are, with no
 * decompression.
 */
#include "pages/embedded_page_store.h"

#include <brotli/decode.h>

#include <memory>

#include "pages/generated_data.h"

namespace mervo::pages {

std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::vector<std::uint8_t>& compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> output;
  std::uint8_t chunk[16 * 1024];
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  for (;;) {
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    // The decoder advances next_in and lowers available_in, so the next pass resumes where this
    // one stopped, while the output window is reset to the whole chunk. A 40 KiB page takes three
    // passes: 16, 16 and 8 KiB.
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    output.insert(output.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one page.
        if (available_in != 0) return std::nullopt;
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All the input was handed over at once, so a request for more cannot be met; empty input
      // ends here too.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedPageStore::get(std::string_view key) const {
  const auto entry = compressed_pages_.find(key);
  if (entry == compressed_pages_.end()) return std::nullopt;
  return brotli_decompress(entry->second);
}

EmbeddedPageStore build_embedded_page_store() {
  EmbeddedPageStore::CompressedEntries entries;
  for (std::size_t i = 0; i < generated::kPageCount; ++i) {
    const auto& page = generated::kPages[i];
    // If a key repeats in the table, emplace keeps the first entry.
    entries.emplace(page.key, std::vector<std::uint8_t>(page.data, page.data + page.size));
  }
  return EmbeddedPageStore(std::move(entries));
}

std::optional<platform::RgbaImage> build_default_window_icon() {
  if (generated::kWindowIconRgbaSize == 0) return std::nullopt;
  platform::RgbaImage icon;
  icon.width = generated::kWindowIconWidth;
  icon.height = generated::kWindowIconHeight;
  icon.rgba.assign(generated::kWindowIconRgba, generated::kWindowIconRgba + generated::kWindowIconRgbaSize);
  return icon;
}

}  // namespace mervo::pages
