/*
 * Runs a table of download starts through decide() and compares the verdict with allow, ask or
 * refuse. The start() helper fills in the app as the page's origin, so a row states only who
 * started the download, whether a gesture was behind it, and what happened before. A gesture wins
 * over the rest; without one, a foreign or unknown initiator is refused, and the app's own start
 * follows the stored answer, if there is one.
 */
#include "common/download_consent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mervo::downloads {
namespace {

constexpr const char* kApp = "https://app.mervo.io";
constexpr const char* kEvil = "https://evil.test";

struct ConsentCase {
  const char* name;
  DownloadStart start;
  Consent expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the struct's bytes.
void PrintTo(const ConsentCase& c, std::ostream* os) { *os << c.name; }

class DownloadConsentTest : public ::testing::TestWithParam<ConsentCase> {};

TEST_P(DownloadConsentTest, Decides) { EXPECT_EQ(decide(GetParam().start), GetParam().expected); }

// The defaults describe a fresh origin: no automatic download yet and no answer given. An answer
// of nullopt differs from false: with had_automatic set, the first gives ask, the second refuse.
DownloadStart start(std::optional<std::string> initiator, bool gesture, bool had_automatic = false,
                    std::optional<bool> answer = std::nullopt) {
  return DownloadStart{std::move(initiator), kApp, gesture, had_automatic, answer};
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DownloadConsentTest,
    ::testing::Values(
        ConsentCase{"first_automatic_of_the_origin", start(kApp, false), Consent::allow},
        ConsentCase{"second_automatic_asks", start(kApp, false, true), Consent::ask},
        ConsentCase{"second_automatic_after_allow", start(kApp, false, true, true), Consent::allow},
        ConsentCase{"second_automatic_after_block", start(kApp, false, true, false), Consent::refuse},
        ConsentCase{"first_automatic_after_block", start(kApp, false, false, false), Consent::refuse},
        ConsentCase{"click_on_the_page_after_block", start(kApp, true, true, false), Consent::allow},
        ConsentCase{"foreign_frame_on_its_own", start(kEvil, false), Consent::refuse},
        ConsentCase{"foreign_frame_even_when_the_app_is_allowed", start(kEvil, false, false, true),
                    Consent::refuse},
        ConsentCase{"click_in_a_foreign_frame", start(kEvil, true), Consent::allow},
        ConsentCase{"unknown_starter_on_its_own", start(std::nullopt, false), Consent::refuse},
        ConsentCase{"click_with_an_unknown_starter", start(std::nullopt, true), Consent::allow},
        // Origins compare whole: a look-alike host or another port is another origin.
        ConsentCase{"look_alike_host", start("https://app.mervo.io.evil.test", false), Consent::refuse},
        ConsentCase{"other_port", start("https://app.mervo.io:8443", false), Consent::refuse}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervo::downloads
