// The access check's reading of the three hosted-page patterns, against the
// page addresses a call can carry: full page addresses and the Origin-header
// form, on the hosted host, its subdomains and look-alikes.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"

namespace mervo::url {
namespace {

constexpr std::array<const char*, 3> kHostedPatterns = {
    "https://app.mervo.io/**",
    "https://www.app.mervo.io/**",
    "https://*.app.mervo.io/**",
};

std::vector<UrlPattern> compile_hosted_patterns() {
  std::vector<UrlPattern> patterns;
  for (const char* text : kHostedPatterns) {
    auto pattern = compile_access_pattern(text);
    EXPECT_TRUE(pattern.ok()) << text << ": " << (pattern ? "" : pattern.error().message);
    if (pattern) patterns.push_back(*pattern);
  }
  return patterns;
}

struct AccessCase {
  const char* address;
  std::array<bool, 3> matches;  // patterns 1, 2, 3
};

const AccessCase kAccessCases[] = {
    // The hosted host: pattern 1 only, any path, query and fragment.
    {"https://app.mervo.io/", {true, false, false}},
    {"https://app.mervo.io", {true, false, false}},
    {"https://app.mervo.io/docs/a/b?q=1&r=2#section", {true, false, false}},
    {"https://app.mervo.io?only=query", {true, false, false}},
    {"https://app.mervo.io#only-fragment", {true, false, false}},
    {"https://app.mervo.io:443/", {true, false, false}},  // the default port is no port
    {"HTTPS://APP.MERVO.IO/Path", {true, false, false}},
    {"https://app\xE3\x80\x82mervo\xE3\x80\x82io/",
     {true, false, false}},  // ideographic full stops map to "."
    {"https://user:secret@app.mervo.io/", {true, false, false}},
    {"https://app.mervo.io\\@evil.test/", {true, false, false}},  // "\" ends the host of an https address
    // The www host: patterns 2 and 3.
    {"https://www.app.mervo.io/", {false, true, true}},
    {"https://www.app.mervo.io", {false, true, true}},
    {"https://WWW.App.Mervo.IO/x?y#z", {false, true, true}},
    // Deeper subdomains: pattern 3 only.
    {"https://a.app.mervo.io/", {false, false, true}},
    {"https://a.b.app.mervo.io/deep/path", {false, false, true}},
    {"https://a.b.app.mervo.io", {false, false, true}},
    {"https://www.www.app.mervo.io/", {false, false, true}},
    // Other schemes.
    {"http://app.mervo.io/", {false, false, false}},
    {"http://www.app.mervo.io/", {false, false, false}},
    {"http://a.b.app.mervo.io/", {false, false, false}},
    {"wss://app.mervo.io/", {false, false, false}},
    {"ftp://app.mervo.io/", {false, false, false}},
    {"file:///app.mervo.io/", {false, false, false}},
    {"blob:https://app.mervo.io/3f1c", {false, false, false}},
    {"mervo://localhost/", {false, false, false}},
    {"ipc://localhost/plugin%3Awindow%7Cstart_dragging", {false, false, false}},
    // Other ports.
    {"https://app.mervo.io:8443/", {false, false, false}},
    {"https://app.mervo.io:80/", {false, false, false}},
    {"https://www.app.mervo.io:444/", {false, false, false}},
    {"https://a.app.mervo.io:1/", {false, false, false}},
    // Look-alike hosts.
    {"https://app.mervo.io.evil.test/", {false, false, false}},
    {"https://app.mervo.io.evil.test", {false, false, false}},
    {"https://evilapp.mervo.io/", {false, false, false}},
    {"https://app-mervo.io/", {false, false, false}},
    {"https://mervo.io/", {false, false, false}},
    {"https://app.mervo.iox/", {false, false, false}},
    {"https://xapp.mervo.io/", {false, false, false}},
    {"https://app.mervo.io%2eevil.test/", {false, false, false}},
    {"https://www.app.mervo.io.evil.test/", {false, false, false}},
    // User-info tricks: the host is what follows the last "@".
    {"https://app.mervo.io@evil.test/", {false, false, false}},
    {"https://app.mervo.io:443@evil.test/", {false, false, false}},
    {"https://www.app.mervo.io@evil.test/app.mervo.io", {false, false, false}},
    {"https://a@b@evil.test/", {false, false, false}},
    // A trailing dot names a different host.
    {"https://app.mervo.io./", {false, false, false}},
    {"https://www.app.mervo.io./", {false, false, false}},
    // Addresses.
    {"https://127.0.0.1/", {false, false, false}},
    {"https://[::1]/", {false, false, false}},
};

TEST(AccessPattern, HostedPatternsAgainstPageAddresses) {
  auto patterns = compile_hosted_patterns();
  ASSERT_EQ(patterns.size(), 3u);
  for (const auto& c : kAccessCases) {
    auto url = parse(c.address);
    ASSERT_TRUE(url.ok()) << c.address << ": " << url.error().message;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      EXPECT_EQ(patterns[i].test(*url), c.matches[i])
          << "pattern " << kHostedPatterns[i] << " against " << c.address << " (" << url->href() << ")";
    }
  }
}

// The bridge delivers either the full page address or the Origin header; both
// must give the same answer.
TEST(AccessPattern, OriginHeaderFormAgreesWithFullAddress) {
  auto patterns = compile_hosted_patterns();
  ASSERT_EQ(patterns.size(), 3u);
  const char* hosts[] = {"app.mervo.io",           "www.app.mervo.io", "a.b.app.mervo.io",
                         "app.mervo.io.evil.test", "evilapp.mervo.io", "app-mervo.io",
                         "app.mervo.io:8443",      "APP.mervo.io",     "app.mervo.io."};
  const char* schemes[] = {"https://", "http://"};
  for (const char* scheme : schemes) {
    for (const char* host : hosts) {
      std::string origin = std::string(scheme) + host;
      std::string full = origin + "/some/page.html?tab=2#top";
      auto origin_url = parse(origin);
      auto full_url = parse(full);
      ASSERT_TRUE(origin_url.ok() && full_url.ok()) << origin;
      EXPECT_EQ(origin_url->pathname(), "/");
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(patterns[i].test(*origin_url), patterns[i].test(*full_url))
            << kHostedPatterns[i] << " on " << origin << " vs " << full;
      }
    }
  }
}

// What the access reading changes: an empty or "/" path, and missing or empty
// search and hash, become wildcards; everything else stays as written.
TEST(AccessPattern, CompiledComponents) {
  struct Case {
    const char* text;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://app.mervo.io/**", "app.mervo.io", "", "/**", "*", "*"},
      {"https://*.app.mervo.io/**", "*.app.mervo.io", "", "/**", "*", "*"},
      {"https://app.mervo.io", "app.mervo.io", "", "*", "*", "*"},
      {"https://app.mervo.io/", "app.mervo.io", "", "*", "*", "*"},
      {"https://app.mervo.io/?#", "app.mervo.io", "", "*", "*", "*"},
      {"https://app.mervo.io/x?a=1#h", "app.mervo.io", "", "/x", "a=1", "h"},
      {"https://app.mervo.io:8443/", "app.mervo.io", "8443", "*", "*", "*"},
      {"https://app.mervo.io:443/", "app.mervo.io", "", "*", "*", "*"},
  };
  for (const auto& c : cases) {
    auto pattern = compile_access_pattern(c.text);
    ASSERT_TRUE(pattern.ok()) << c.text << ": " << pattern.error().message;
    EXPECT_EQ(pattern->protocol(), "https") << c.text;
    EXPECT_EQ(pattern->hostname(), c.hostname) << c.text;
    EXPECT_EQ(pattern->port(), c.port) << c.text;
    EXPECT_EQ(pattern->pathname(), c.pathname) << c.text;
    EXPECT_EQ(pattern->search(), c.search) << c.text;
    EXPECT_EQ(pattern->hash(), c.hash) << c.text;
  }
}

TEST(AccessPattern, ExactPathPatternKeepsItsPath) {
  auto pattern = compile_access_pattern("https://app.mervo.io/settings");
  ASSERT_TRUE(pattern.ok());
  const std::pair<const char*, bool> cases[] = {
      {"https://app.mervo.io/settings", true},   {"https://app.mervo.io/settings?x#y", true},
      {"https://app.mervo.io/settings/", false}, {"https://app.mervo.io/", false},
      {"https://app.mervo.io", false},
  };
  for (const auto& [address, expected] : cases) {
    auto url = parse(address);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(pattern->test(*url), expected) << address;
  }
}

TEST(AccessPattern, MalformedPatternTextIsAnError) {
  const char* bad[] = {
      "",                             // no protocol: a relative pattern
      "/**",                          // likewise
      "app.mervo.io/**",              // "app.mervo.io/**" has no ":" so it is a path
      "https://app.mervo.io/(",       // unclosed group
      "https://app.mervo.io/:a/:a",   // duplicate group name
      "https://app.mervo.io/([)",     // invalid expression
      "https://app mervo.io/",        // space in the host
      "https://app.mervo.io:99999/",  // port out of range
      "https://[::1/",                // unclosed IPv6 address
  };
  for (const char* text : bad) {
    auto pattern = compile_access_pattern(text);
    EXPECT_FALSE(pattern.ok()) << "compiled: " << text;
    if (!pattern) {
      EXPECT_FALSE(pattern.error().message.empty()) << text;
    }
  }
}

// A compiled pattern is shared by every copy of a grant and read by any
// thread that delivers a call.
TEST(AccessPattern, SharedPatternGivesTheSameAnswersAcrossThreads) {
  auto patterns = compile_hosted_patterns();
  ASSERT_EQ(patterns.size(), 3u);
  std::vector<Url> urls;
  for (const auto& c : kAccessCases) urls.push_back(*parse(c.address));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t u = 0; u < urls.size(); ++u) {
          for (std::size_t p = 0; p < 3; ++p) {
            if (patterns[p].test(urls[u]) != kAccessCases[u].matches[p])
              ++mismatches[static_cast<std::size_t>(t)];
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace mervo::url
