// Any request address and any stored bytes: answering never crashes, always
// carries the two headers, and answers 200 or the not-found 500.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/local_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mervo::pages::EmbeddedPageStore;
  static const EmbeddedPageStore built = mervo::pages::build_embedded_page_store();

  // The first half addresses the built store; the second half is also stored
  // as an arbitrary (usually corrupt) compressed entry under a matching key.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string address = "mervo://localhost/" + input.substr(0, size / 2);
  EmbeddedPageStore::CompressedEntries entries = built.compressed_entries();
  entries["/fuzz"] = std::vector<std::uint8_t>(data + size / 2, data + size);
  entries["/fuzz.html"] = entries["/fuzz"];
  const EmbeddedPageStore store(std::move(entries));

  for (const EmbeddedPageStore* target : {&built, &store}) {
    mervo::platform::SchemeRequest request;
    request.url = address;
    const auto response = mervo::pages::answer_local_request(*target, request, "https://app.mervo.io");
    if (response.status != 200) std::abort();  // "/index.html" is always there
    if (response.headers.size() != 2) std::abort();
  }
  mervo::platform::SchemeRequest request;
  request.url = "mervo://localhost/fuzz";
  const auto response = mervo::pages::answer_local_request(EmbeddedPageStore(), request, "");
  if (response.status != 500 || response.headers.size() != 2) std::abort();
  return 0;
}
