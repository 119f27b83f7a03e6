// Fuzzes the URL parser: any bytes, with and without a base URL. A parsed
// URL must serialise, and its serialisation must parse to the same URL.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the base.
  static const auto kBases = [] {
    struct Bases {
      mervo::url::Url https = *mervo::url::parse("https://app.mervo.io/a/b?q#f");
      mervo::url::Url file = *mervo::url::parse("file:///C:/dir/file");
      mervo::url::Url opaque = *mervo::url::parse("mailto:x@y");
    };
    return Bases{};
  }();
  const mervo::url::Url* base = nullptr;
  switch (data[0] % 4) {
    case 1:
      base = &kBases.https;
      break;
    case 2:
      base = &kBases.file;
      break;
    case 3:
      base = &kBases.opaque;
      break;
    default:
      break;
  }
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  auto url = mervo::url::parse(input, base);
  if (!url) return 0;

  std::string href = url->href();
  std::size_t total = href.size() + url->origin().size() + url->protocol().size() + url->username().size() +
                      url->password().size() + url->host().size() + url->hostname().size() +
                      url->port().size() + url->pathname().size() + url->search().size() + url->hash().size();
  (void)total;

  auto reparsed = mervo::url::parse(href);
  if (!reparsed || reparsed->href() != href) __builtin_trap();
  return 0;
}
