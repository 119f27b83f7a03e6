#include "pages/embedded_page_store.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_store.h"

namespace mervo::pages {
namespace {

using testing::bytes_of;
using testing::store_of;
using testing::text_of;

TEST(EmbeddedPageStoreTest, GetIsAnExactKeyMatch) {
  const EmbeddedPageStore store = store_of({{"/index.html", "index"}, {"/a/b.css", "b"}});
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/index.html", "index"},       {"/a/b.css", "b"},
      {"index.html", std::nullopt},   {"/INDEX.HTML", std::nullopt},
      {"/index.html/", std::nullopt}, {"", std::nullopt},
      {"/a", std::nullopt},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    const auto page = store.get(key);
    ASSERT_EQ(page.has_value(), expected.has_value());
    if (page) {
      EXPECT_EQ(text_of(*page), *expected);
    }
  }
}

TEST(EmbeddedPageStoreTest, DataThatDoesNotDecompressIsAbsent) {
  const std::vector<std::uint8_t> valid = testing::brotli_compress("<p>a page of some length</p>");
  std::vector<std::uint8_t> truncated(valid.begin(), valid.end() - 2);
  std::vector<std::uint8_t> trailing = valid;
  trailing.push_back(0x00);
  std::vector<std::uint8_t> flipped = valid;
  flipped[valid.size() / 2] ^= 0xFF;

  EmbeddedPageStore::CompressedEntries entries{
      {"/valid", valid},         {"/empty", {}},          {"/text", bytes_of("<!doctype html>")},
      {"/truncated", truncated}, {"/trailing", trailing}, {"/flipped", flipped},
  };
  const EmbeddedPageStore store(std::move(entries));
  EXPECT_TRUE(store.get("/valid").has_value());
  for (const char* key : {"/empty", "/text", "/truncated", "/trailing"}) {
    EXPECT_FALSE(store.get(key).has_value()) << key;
  }
  // A flipped byte may still decode to other bytes, but never to the page.
  const auto flipped_page = store.get("/flipped");
  if (flipped_page) {
    EXPECT_NE(text_of(*flipped_page), "<p>a page of some length</p>");
  }
}

TEST(EmbeddedPageStoreTest, EveryLookupDecompressesAfresh) {
  const EmbeddedPageStore store = store_of({{"/index.html", "index"}});
  auto first = store.get("/index.html");
  ASSERT_TRUE(first.has_value());
  (*first)[0] = 'X';
  EXPECT_EQ(text_of(*store.get("/index.html")), "index");
}

TEST(EmbeddedPageStoreTest, EmptyStoreHasNothing) {
  const EmbeddedPageStore store;
  EXPECT_FALSE(store.get("/index.html").has_value());
  EXPECT_TRUE(store.compressed_entries().empty());
}

// The pages carried in the program: the placeholder that forwards to the
// hosted application, the page shown when it cannot be reached and the
// page shown when it keeps stopping.
TEST(BuiltPageTest, HoldsTheIndexOfflineAndStoppedPages) {
  const EmbeddedPageStore store = build_embedded_page_store();
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : store.compressed_entries()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/index.html", "/offline.html", "/stopped.html"}));
}

TEST(BuiltPageTest, IndexPageIsTheForwardingPlaceholder) {
  const EmbeddedPageStore store = build_embedded_page_store();
  const auto bytes = store.get("/index.html");
  ASSERT_TRUE(bytes.has_value());
  const std::string page = text_of(*bytes);
  const std::size_t compressed_size = store.compressed_entries().at("/index.html").size();
  std::printf("/index.html: %zu bytes, %zu compressed\n", page.size(), compressed_size);
  RecordProperty("page_size", static_cast<int>(page.size()));
  RecordProperty("compressed_size", static_cast<int>(compressed_size));

  EXPECT_EQ(page,
            "<!doctype html>\n"
            "<html lang=\"en\">\n"
            "  <head>\n"
            "    <meta charset=\"utf-8\">\n"
            "    <title>Mervo</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <p>Loading Mervo\xE2\x80\xA6</p>\n"
            "    <script>window.location.replace(\"https://mervo.io/\");</script>\n"
            "  </body>\n"
            "</html>\n");

  // The same facts element by element, so a reformatted page still has to
  // keep exactly these tags in this order.
  std::vector<std::string> tags;
  const std::regex tag(R"(<(/?[!a-zA-Z][^\s>]*)[^>]*>)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
    tags.push_back((*it)[1].str());
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"!doctype", "html", "head", "meta", "title", "/title", "/head",
                                            "body", "p", "/p", "script", "/script", "/body", "/html"}));
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  // One ellipsis character and no three-dot form.
  EXPECT_NE(page.find("<p>Loading Mervo\xE2\x80\xA6</p>"), std::string::npos);
  EXPECT_EQ(page.find("..."), std::string::npos);
  EXPECT_EQ(page.find("\xE2\x80\xA6"), page.rfind("\xE2\x80\xA6"));
  EXPECT_NE(page.find("<script>window.location.replace(\"https://mervo.io/\");</script>"), std::string::npos);
}

}  // namespace
}  // namespace mervo::pages
