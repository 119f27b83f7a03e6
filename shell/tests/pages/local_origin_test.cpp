#include "pages/local_origin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_store.h"

namespace mervo::pages {
namespace {

using testing::bytes_of;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::store_of;
using testing::text_of;

constexpr const char* kWindowOrigin = "https://app.mervo.io";
constexpr const char* kReplacement = "\xEF\xBF\xBD";

platform::SchemeResponse answer(const EmbeddedPageStore& store, std::string url,
                                std::string_view origin = kWindowOrigin) {
  platform::SchemeRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.webview_label = "main";
  return answer_local_request(store, request, origin);
}

// A store whose pages name themselves, so an answer shows which key matched.
// "/d" has all three fallbacks too, "/e" two of them, to show the order.
EmbeddedPageStore fallback_store() {
  return store_of({
      {"/index.html", "<!doctype html><p>index</p>"},
      {"/a", "page /a"},
      {"/b.html", "<p>page /b.html</p>"},
      {"/c/index.html", "<p>page /c/index.html</p>"},
      {"/d", "page /d"},
      {"/d.html", "<p>page /d.html</p>"},
      {"/d/index.html", "<p>page /d/index.html</p>"},
      {"/e.html", "<p>page /e.html</p>"},
      {"/e/index.html", "<p>page /e/index.html</p>"},
      {"/x/y", "page /x/y"},
      {"/caf\xC3\xA9", "page /caf\xC3\xA9"},
      {std::string("/") + kReplacement + "x", "page /U+FFFDx"},
  });
}

struct RequestCase {
  const char* name;
  std::string url;
  std::string expected_body;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name << " " << c.url; }

class FallbackOrderTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(FallbackOrderTest, AnswersTheFirstKeyThatExists) {
  const auto response = answer(fallback_store(), GetParam().url);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text_of(response.body), GetParam().expected_body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackOrderTest,
    ::testing::Values(
        RequestCase{"no_path", "mervo://localhost", "<!doctype html><p>index</p>"},
        RequestCase{"root", "mervo://localhost/", "<!doctype html><p>index</p>"},
        RequestCase{"index", "mervo://localhost/index.html", "<!doctype html><p>index</p>"},
        RequestCase{"exact_key", "mervo://localhost/a", "page /a"},
        RequestCase{"html_appended", "mervo://localhost/b", "<p>page /b.html</p>"},
        RequestCase{"index_appended", "mervo://localhost/c", "<p>page /c/index.html</p>"},
        RequestCase{"key_before_html", "mervo://localhost/d", "page /d"},
        RequestCase{"html_before_index", "mervo://localhost/e", "<p>page /e.html</p>"},
        RequestCase{"unknown_gets_index", "mervo://localhost/nowhere", "<!doctype html><p>index</p>"},
        RequestCase{"nested_key", "mervo://localhost/x/y", "page /x/y"},
        RequestCase{"query_fragment_and_slash", "mervo://localhost/a/?q=1&r=/b#frag/c", "page /a"},
        RequestCase{"fragment_before_query", "mervo://localhost/b#x?y", "<p>page /b.html</p>"},
        RequestCase{"directory_slash", "mervo://localhost/c/", "<p>page /c/index.html</p>"},
        RequestCase{"only_one_slash_removed", "mervo://localhost/a//", "<!doctype html><p>index</p>"},
        RequestCase{"percent_encoded_index", "mervo://localhost/%69ndex.html", "<!doctype html><p>index</p>"},
        RequestCase{"percent_encoded_key", "mervo://localhost/%61", "page /a"},
        RequestCase{"percent_encoded_slash", "mervo://localhost/x%2Fy", "page /x/y"},
        RequestCase{"percent_encoded_utf8", "mervo://localhost/caf%C3%A9", "page /caf\xC3\xA9"},
        RequestCase{"invalid_utf8_becomes_replacement", "mervo://localhost/%FFx", "page /U+FFFDx"},
        RequestCase{"truncated_utf8_becomes_replacement", "mervo://localhost/%E2%80x", "page /U+FFFDx"},
        RequestCase{"other_origin_is_root", "https://app.mervo.io/a", "<!doctype html><p>index</p>"},
        RequestCase{"other_scheme_same_host", "ipc://localhost/a", "<!doctype html><p>index</p>"},
        RequestCase{"query_only", "mervo://localhost?a", "<!doctype html><p>index</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalOriginTest, BuiltStoreServesTheIndexPageForEveryAddressForm) {
  const EmbeddedPageStore store = build_embedded_page_store();
  const auto index = store.get("/index.html");
  ASSERT_TRUE(index.has_value());
  for (const char* url : {"mervo://localhost", "mervo://localhost/", "mervo://localhost/index.html",
                          "mervo://localhost/%69ndex.html", "mervo://localhost/settings/?tab=1#top",
                          "mervo://localhost/%FF%FE", "https://mervo.io/anything"}) {
    SCOPED_TRACE(url);
    const auto response = answer(store, url);
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(response.headers, ElementsAre(Pair("Access-Control-Allow-Origin", kWindowOrigin),
                                              Pair("Content-Type", "text/html")));
    EXPECT_EQ(response.body, *index);
  }
}

TEST(LocalOriginTest, HeadersNameTheRequestingWebViewsOriginAndNothingElse) {
  const EmbeddedPageStore store = fallback_store();
  for (const char* origin : {"https://app.mervo.io", "mervo://localhost", "http://127.0.0.1:8080"}) {
    SCOPED_TRACE(origin);
    EXPECT_THAT(answer(store, "mervo://localhost/a", origin).headers,
                ElementsAre(Pair("Access-Control-Allow-Origin", origin), Pair("Content-Type", "text/html")));
    EXPECT_THAT(answer(EmbeddedPageStore{}, "mervo://localhost/a", origin).headers,
                ElementsAre(Pair("Access-Control-Allow-Origin", origin), Pair("Content-Type", "text/plain")));
  }
}

struct NotFoundCase {
  const char* name;
  std::string url;
  std::string expected_body;
};

void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name << " " << c.url; }

class EmptyStoreTest : public ::testing::TestWithParam<NotFoundCase> {};

// The message names the path after the slash cut, decoding and the leading
// slash removal.
TEST_P(EmptyStoreTest, AnswersNotFound) {
  const auto response = answer(EmbeddedPageStore{}, GetParam().url);
  EXPECT_EQ(response.status, 500);
  EXPECT_THAT(response.headers, ElementsAre(Pair("Access-Control-Allow-Origin", kWindowOrigin),
                                            Pair("Content-Type", "text/plain")));
  EXPECT_EQ(text_of(response.body), GetParam().expected_body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyStoreTest,
    ::testing::Values(NotFoundCase{"root", "mervo://localhost/", "asset not found: index.html"},
                      NotFoundCase{"no_path", "mervo://localhost", "asset not found: index.html"},
                      NotFoundCase{"other_origin", "https://mervo.io/x", "asset not found: index.html"},
                      NotFoundCase{"plain", "mervo://localhost/missing", "asset not found: missing"},
                      NotFoundCase{"slash_query", "mervo://localhost/dir/page/?x#y",
                                   "asset not found: dir/page"},
                      NotFoundCase{"decoded", "mervo://localhost/%61%2Fb", "asset not found: a/b"},
                      NotFoundCase{"replacement", "mervo://localhost/%C3",
                                   std::string("asset not found: ") + kReplacement}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalOriginTest, CorruptEntryFallsThroughToTheNextKey) {
  EmbeddedPageStore::CompressedEntries entries = store_of({
                                                              {"/a.html", "<p>a.html</p>"},
                                                              {"/index.html", "<!doctype html>index"},
                                                          })
                                                     .compressed_entries();
  entries["/a"] = bytes_of("definitely not brotli");
  const EmbeddedPageStore store(std::move(entries));

  auto response = answer(store, "mervo://localhost/a");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text_of(response.body), "<p>a.html</p>");
}

TEST(LocalOriginTest, CorruptIndexAloneIsNotFound) {
  EmbeddedPageStore::CompressedEntries entries;
  auto truncated = testing::brotli_compress("<!doctype html><p>a page long enough to be cut short</p>");
  truncated.resize(truncated.size() / 2);
  entries["/index.html"] = truncated;
  const auto response = answer(EmbeddedPageStore(std::move(entries)), "mervo://localhost/");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text_of(response.body), "asset not found: index.html");
}

TEST(LocalOriginTest, HtmlPagesAreSentAsUtf8TextOthersUnchanged) {
  const std::string invalid = "<p>caf\xE9 \xE2\x80\xA6</p>";
  const EmbeddedPageStore store = store_of({{"/latin.html", invalid}, {"/latin.bin", invalid}});

  const auto html = answer(store, "mervo://localhost/latin.html");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(text_of(html.body), std::string("<p>caf") + kReplacement + " \xE2\x80\xA6</p>");

  // Matched through the ".html" fallback: the matched key decides.
  EXPECT_EQ(text_of(answer(store, "mervo://localhost/latin").body), text_of(html.body));

  const auto raw = answer(store, "mervo://localhost/latin.bin");
  EXPECT_EQ(text_of(raw.body), invalid);
}

TEST(LocalOriginTest, ContentTypeFromBytesThenRequestedExtension) {
  const EmbeddedPageStore store = store_of({
      {"/app.css", "body { margin: 0 }"},
      {"/logo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16)},
      {"/notes", "just text"},
      {"/index.html", "<!doctype html>"},
  });
  const std::pair<const char*, const char*> cases[] = {
      {"mervo://localhost/app.css", "text/css"},
      {"mervo://localhost/logo.png", "image/png"},
      {"mervo://localhost/notes", "text/html"},
      // The index page under another name is still recognised by its bytes.
      {"mervo://localhost/missing.css", "text/html"},
  };
  for (const auto& [url, type] : cases) {
    SCOPED_TRACE(url);
    const auto response = answer(store, url);
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[1], std::make_pair(std::string("Content-Type"), std::string(type)));
  }
}

TEST(LocalOriginTest, ResolveGivesBytesAndTypeOrTheNotFoundError) {
  const EmbeddedPageStore store = fallback_store();
  const auto page = resolve_local_page(store, "/b/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(text_of(page->bytes), "<p>page /b.html</p>");
  EXPECT_EQ(page->content_type, "text/html");

  const auto missing = resolve_local_page(EmbeddedPageStore{}, "/%2e%2e/etc/passwd");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "asset not found: ../etc/passwd");
}

TEST(LocalOriginTest, HandlerAnswersOnceAndKeepsItsOwnStore) {
  platform::SchemeHandler handler;
  {
    EmbeddedPageStore store = fallback_store();
    handler = make_local_origin_handler(store, "https://app.mervo.io");
  }
  std::vector<platform::SchemeResponse> answers;
  platform::SchemeRequest request;
  request.url = "mervo://localhost/a";
  handler(request, [&](platform::SchemeResponse response) { answers.push_back(std::move(response)); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(text_of(answers[0].body), "page /a");
  EXPECT_THAT(answers[0].headers, ElementsAre(Pair("Access-Control-Allow-Origin", "https://app.mervo.io"),
                                              Pair("Content-Type", "text/html")));
}

TEST(LocalOriginTest, WindowOriginIsSchemeHostAndGivenPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.mervo.io/", "https://app.mervo.io"},
      {"https://app.mervo.io/some/page?q=1#top", "https://app.mervo.io"},
      {"HTTPS://App.Mervo.IO/", "https://app.mervo.io"},
      {"https://app.mervo.io:443/", "https://app.mervo.io"},
      {"https://app.mervo.io:8443/", "https://app.mervo.io:8443"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"https://user:secret@app.mervo.io/", "https://app.mervo.io"},
      {"mervo://localhost/", "mervo://localhost"},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"not an address", ""},
  };
  for (const auto& [address, origin] : cases) {
    EXPECT_EQ(window_origin_of(address), origin) << address;
  }
}

TEST(LocalOriginTest, ArbitraryAddressesNeverCrash) {
  const EmbeddedPageStore store = fallback_store();
  std::string url = "mervo://localhost/";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (const std::string& tail : {std::string(1, c), std::string("%") + c, std::string("%F") + c,
                                    std::string("%%") + c + c, std::string(3, c)}) {
      const auto response = answer(store, url + tail);
      ASSERT_TRUE(response.status == 200 || response.status == 500) << byte;
    }
  }
}

}  // namespace
}  // namespace mervo::pages
