// The parser's behaviour beyond the web-platform-tests data: the addresses
// this program handles, failures as values, and hostile input.

#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace mervo::url {
namespace {

// One table row: an input and the exact string every listed getter must give. An empty string
// means the getter returns nothing, as port does when the port is the scheme's default. Protocol
// keeps its colon, search and hash keep their ? and #.
struct Expected {
  const char* input;
  const char* href;
  const char* origin;
  const char* protocol;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
};

// In the third row the outer spaces and the newline are stripped, the host is lower-cased, :443
// goes as the https default, and /a/./b/../c shrinks to /a/c. In 0x7f.1 the first part is 127 and
// the last part fills the remaining three bytes, giving 127.0.0.1. The bücher literal is split in
// two because the c after \xBC would otherwise be read as another hex digit.
const Expected kAddresses[] = {
    {"https://app.mervo.io/", "https://app.mervo.io/", "https://app.mervo.io", "https:", "app.mervo.io", "",
     "/", "", ""},
    {"https://app.mervo.io", "https://app.mervo.io/", "https://app.mervo.io", "https:", "app.mervo.io", "",
     "/", "", ""},
    {"  https://App.Mervo.IO:443/a/./b/../c?x=1#f\n", "https://app.mervo.io/a/c?x=1#f",
     "https://app.mervo.io", "https:", "app.mervo.io", "", "/a/c", "?x=1", "#f"},
    {"https://app.mervo.io:8443", "https://app.mervo.io:8443/", "https://app.mervo.io:8443",
     "https:", "app.mervo.io", "8443", "/", "", ""},
    {"mervo://localhost/", "mervo://localhost/", "null", "mervo:", "localhost", "", "/", "", ""},
    {"mervo://localhost/index.html", "mervo://localhost/index.html", "null", "mervo:", "localhost", "",
     "/index.html", "", ""},
    {"ipc://localhost/plugin%3Awindow%7Cstart_dragging", "ipc://localhost/plugin%3Awindow%7Cstart_dragging",
     "null", "ipc:", "localhost", "", "/plugin%3Awindow%7Cstart_dragging", "", ""},
    {"https://b\xC3\xBC"
     "cher.example/",
     "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example", "https:", "xn--bcher-kva.example", "",
     "/", "", ""},
    {"https://0x7f.1/", "https://127.0.0.1/", "https://127.0.0.1", "https:", "127.0.0.1", "", "/", "", ""},
    {"https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/", "https://[::1]:8080", "https:", "[::1]",
     "8080", "/", "", ""},
    {"mailto:someone@example.com", "mailto:someone@example.com", "null", "mailto:", "", "",
     "someone@example.com", "", ""},
    {"https://app.mervo.io/\xF0\x9F\x98\x80 x?\"q\"#`h`",
     "https://app.mervo.io/%F0%9F%98%80%20x?%22q%22#%60h%60", "https://app.mervo.io",
     "https:", "app.mervo.io", "", "/%F0%9F%98%80%20x", "?%22q%22", "#%60h%60"},
};

// A row that does not parse ends the test, because the getters need a value; a wrong getter is
// only recorded and the loop goes on. Each message carries the input, since all rows share one
// test.
TEST(UrlParse, Addresses) {
  for (const auto& e : kAddresses) {
    auto url = parse(e.input);
    ASSERT_TRUE(url.ok()) << e.input << ": " << url.error().message;
    EXPECT_EQ(url->href(), e.href) << e.input;
    EXPECT_EQ(url->origin(), e.origin) << e.input;
    EXPECT_EQ(url->protocol(), e.protocol) << e.input;
    EXPECT_EQ(url->hostname(), e.hostname) << e.input;
    EXPECT_EQ(url->port(), e.port) << e.input;
    EXPECT_EQ(url->pathname(), e.pathname) << e.input;
    EXPECT_EQ(url->search(), e.search) << e.input;
    EXPECT_EQ(url->hash(), e.hash) << e.input;
  }
}

// The base path is /a/b, so a relative path first drops b: c gives /a/c, and ../c also drops a and
// gives /c. Empty input keeps the base's query but not its fragment.
TEST(UrlParse, RelativeAgainstBase) {
  auto base = parse("https://app.mervo.io/a/b?q#f");
  ASSERT_TRUE(base.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"c", "https://app.mervo.io/a/c"},      {"../c", "https://app.mervo.io/c"},
      {"/c", "https://app.mervo.io/c"},       {"?x", "https://app.mervo.io/a/b?x"},
      {"#g", "https://app.mervo.io/a/b?q#g"}, {"//other.test/p", "https://other.test/p"},
      {"", "https://app.mervo.io/a/b?q"},
  };
  for (const auto& [input, href] : cases) {
    auto url = parse(input, &*base);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

// Failures come back as values carrying a reason.
TEST(PercentEncodeComponent, LeavesOnlyTheComponentSetsUnencodedBytes) {
  // Encoding works byte by byte and does not check UTF-8: the stray \xFF becomes %FF here, whereas
  // parse turns such a byte into U+FFFD first.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://app.mervo.io/a?b=c&d#e", "https%3A%2F%2Fapp.mervo.io%2Fa%3Fb%3Dc%26d%23e"},
      {"AZaz09-._~!'()*", "AZaz09-._~!'()*"},
      {" %+,;$", "%20%25%2B%2C%3B%24"},
      {"\xC3\xA9\xFF", "%C3%A9%FF"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode_component(text), encoded) << text;
}

TEST(UrlParse, FailuresCarryAReason) {
  // Several entries sit just past a limit: port 65536 is one above the 16-bit maximum, 0x100000000
  // is one above the largest IPv4 address, and the bracketed address has nine pieces where IPv6
  // holds eight.
  const char* bad[] = {
      "",
      "app.mervo.io",  // no scheme and no base
      "https://",      // no host
      "https://app.mervo.io:65536/",
      "https://app.mervo.io:8x/",
      "https://[::1/",
      "https://[1:2:3:4:5:6:7:8:9]/",
      "https://a b/",
      "https://exa%mple/",
      "https://256.0.0.0.0/",
      "https://1.2.3.4.5/",
      "https://0x100000000/",
      "https://user@/",
      "https://xn--a.\xC3\xBC/",  // invalid Punycode label in a non-ASCII domain
      "https://\xE2\x80\x8D/",    // a lone zero-width joiner (CheckJoiners)
  };
  for (const char* input : bad) {
    auto url = parse(input);
    // The href is read only when a value exists, and error() below only when none does, so neither
    // accessor is called on the wrong kind of result.
    EXPECT_FALSE(url.ok()) << "parsed: " << input << " as " << (url ? url->href() : "");
    if (!url) {
      EXPECT_FALSE(url.error().message.empty()) << input;
    }
  }
}

TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacters) {
  // The path has two bad bytes: \xFF, and \xC3 whose continuation is missing, so the ? after it
  // still starts the query. \xED\xA0\x80 would encode a surrogate and \xF4\x90\x80\x80 a value
  // above U+10FFFF; there each byte is replaced by itself, giving three and four copies of
  // %EF%BF%BD.
  auto url = parse("https://app.mervo.io/\xFF\xC3?\xED\xA0\x80#\xF4\x90\x80\x80");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // A host gets no such leniency: the same kind of byte makes the whole parse fail.
  EXPECT_FALSE(parse("https://\xFF.test/").ok());
}

TEST(UrlParse, LargeAndDeepInputStaysLinear) {
  std::string long_path = "https://app.mervo.io/";
  // Each round's .. removes the a pushed by the round before, so 140,000 characters of path never
  // hold more than one named segment and end as /a/.
  for (int i = 0; i < 20000; ++i) long_path += "../a/./";
  auto url = parse(long_path);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->pathname(), "/a/");
  // One label of 100,000 letters is accepted, although DNS allows 63: the parser does not enforce
  // DNS lengths.
  std::string long_host = "https://" + std::string(100000, 'a') + ".test/";
  EXPECT_TRUE(parse(long_host).ok());
  // A last label that is a number makes the host a candidate IPv4 address, here with thousands of
  // empty parts before it.
  std::string many_dots = "https://" + std::string(5000, '.') + "1/";
  auto dotted = parse(many_dots);
  (void)dotted;  // either answer is fine; it must return
}

}  // namespace
}  // namespace mervo::url
