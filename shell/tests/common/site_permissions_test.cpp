/*
 * Pins down the permission rules that a shell backend relies on, using plain values and no web
 * engine. The decision tests build a fresh AnswerMemory, feed it answers through remember and
 * compare what decide returns for a Request. The ledger tests announce askers to an AskerLedger
 * and check which one a later take is credited with. The text tests compare whole strings, so a
 * change of wording has to be made here as well.
 */
#include "common/site_permissions.h"

#include <gtest/gtest.h>

#include <ostream>

namespace mervo::site_permissions {
namespace {

constexpr const char* kApp = "https://app.mervo.io";
constexpr const char* kForeign = "https://evil.test";

// Two capabilities in one request, used where a test needs a wish that is only partly answered or
// partly refused.
const Capabilities kCall{Capability::camera, Capability::microphone};

struct DecideCase {
  const char* name;
  // Holds nullopt when nobody vouches for who asks. The "unvouched" case expects a refusal then,
  // even though the top page is the app's.
  std::optional<std::string> asker;
  std::string top;
  // Given to decide separately from the address in top, so a case can set the two independently.
  bool top_is_app;
  Capabilities wanted;
  Decision expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecideCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.name; }

class DecideTest : public ::testing::TestWithParam<DecideCase> {};

// Before any answer: the app's top page (and frames of its origin) is
// asked; every other asker is refused without a question.
TEST_P(DecideTest, OnlyTheAppsOwnTopPageIsAsked) {
  const DecideCase& c = GetParam();
  AnswerMemory memory;
  EXPECT_EQ(memory.decide(Request{c.asker, c.top, c.top_is_app, c.wanted}), c.expected);
}

// The lambda at the end turns each name into part of the test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Askers, DecideTest,
    ::testing::Values(DecideCase{"app_top_page", kApp, kApp, true, kCall, Decision::ask},
                      DecideCase{"app_location", kApp, kApp, true, {Capability::location}, Decision::ask},
                      DecideCase{"foreign_frame_in_app", kForeign, kApp, true, kCall, Decision::deny},
                      DecideCase{"unvouched", std::nullopt, kApp, true, kCall, Decision::deny},
                      DecideCase{"foreign_top_page", kForeign, kForeign, false, kCall, Decision::deny},
                      // A page of the app's origin framed by a foreign top page.
                      DecideCase{"app_frame_in_foreign_page", kApp, kForeign, false, kCall, Decision::deny},
                      DecideCase{"opaque_origin", "null", kApp, true, kCall, Decision::deny},
                      DecideCase{"nothing_wanted", kApp, kApp, true, {}, Decision::deny}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal outweighs an allowance, and so does a missing answer. With camera allowed and location
// refused, asking for both gives deny; with camera allowed and microphone unanswered, asking for
// both gives ask.
TEST(AnswerMemoryTest, AnswersHoldPerOriginAndCapability) {
  AnswerMemory memory;
  memory.remember(kApp, {Capability::camera}, true);
  memory.remember(kApp, {Capability::location}, false);
  memory.remember("https://docs.mervo.io", {Capability::microphone}, true);
  struct Case {
    const char* origin;
    Capabilities wanted;
    Decision expected;
  };
  const Case cases[] = {
      {kApp, {Capability::camera}, Decision::allow},
      {kApp, kCall, Decision::ask},  // the microphone was never answered
      {kApp, {Capability::microphone}, Decision::ask},
      {kApp, {Capability::location}, Decision::deny},
      {kApp, {Capability::camera, Capability::location}, Decision::deny},  // one refusal refuses all
      {kApp, {Capability::screen}, Decision::ask},
      {"https://docs.mervo.io", {Capability::microphone}, Decision::allow},
      {"https://docs.mervo.io", {Capability::camera}, Decision::ask},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(memory.decide(Request{c.origin, c.origin, true, c.wanted}), c.expected) << c.origin;
  }
  // A remembered answer never reaches another asker or a foreign top page.
  EXPECT_EQ(memory.decide(Request{kForeign, kApp, true, {Capability::camera}}), Decision::deny);
  // Asker and top page are both the app's origin here and the camera was allowed, so the false
  // flag alone causes the refusal.
  EXPECT_EQ(memory.decide(Request{kApp, kApp, false, {Capability::camera}}), Decision::deny);
  // One allowed capability is enough: the camera was allowed and the microphone never answered.
  // The next check fails because one wish is unanswered and the other refused.
  EXPECT_TRUE(memory.allowed_any(kApp, kCall));
  EXPECT_FALSE(memory.allowed_any(kApp, {Capability::microphone, Capability::location}));
  EXPECT_FALSE(memory.allowed_any(kForeign, kCall));
}

TEST(AnswerMemoryTest, ALaterAnswerReplacesAnEarlierOne) {
  AnswerMemory memory;
  memory.remember(kApp, kCall, false);
  // Replaces the camera's answer only. The microphone keeps its refusal from the line before, so
  // asking for both is still denied below.
  memory.remember(kApp, {Capability::camera}, true);
  EXPECT_EQ(memory.decide(Request{kApp, kApp, true, {Capability::camera}}), Decision::allow);
  EXPECT_EQ(memory.decide(Request{kApp, kApp, true, kCall}), Decision::deny);
}

TEST(AskerLedgerTest, EachRequestTakesTheOldestAnnouncementOfItsFamily) {
  AskerLedger ledger;
  ledger.announced(Family::media, kForeign);
  ledger.announced(Family::location, kApp);
  // The location entry between the two media ones must not disturb their order: media gives
  // kForeign, then kApp, then nothing.
  ledger.announced(Family::media, kApp);
  EXPECT_EQ(ledger.take(Family::media), kForeign);
  EXPECT_EQ(ledger.take(Family::media), kApp);
  EXPECT_EQ(ledger.take(Family::media), std::nullopt);
  EXPECT_EQ(ledger.take(Family::screen), std::nullopt);
  EXPECT_EQ(ledger.take(Family::location), kApp);
}

// A call the engine answered on its own leaves no announcement behind for
// another document's request to be credited with.
TEST(AskerLedgerTest, ASettledCallWithdrawsItsUnusedAnnouncement) {
  AskerLedger ledger;
  ledger.announced(Family::media, kApp);
  ledger.settled(Family::media, kApp);
  EXPECT_EQ(ledger.take(Family::media), std::nullopt);

  ledger.announced(Family::media, kApp);
  ledger.announced(Family::media, kForeign);
  // Withdraws the entry that matches the origin, not the one at the head of the queue, so the
  // older kApp entry is still there to take.
  ledger.settled(Family::media, kForeign);
  ledger.settled(Family::location, kApp);  // nothing of that family waits
  EXPECT_EQ(ledger.take(Family::media), kApp);
  EXPECT_EQ(ledger.take(Family::media), std::nullopt);

  ledger.announced(Family::clipboard, kApp);
  ledger.clear();
  EXPECT_EQ(ledger.take(Family::clipboard), std::nullopt);
}

TEST(AskerLedgerTest, AFloodOfAnnouncementsKeepsOnlyTheNewest) {
  AskerLedger ledger;
  // This entry is the oldest of kMaxWaiting + 1, so the last announcement of the loop pushes it
  // out. What remains is exactly kMaxWaiting entries of kForeign.
  ledger.announced(Family::media, kApp);
  for (std::size_t i = 0; i < AskerLedger::kMaxWaiting; ++i) ledger.announced(Family::media, kForeign);
  for (std::size_t i = 0; i < AskerLedger::kMaxWaiting; ++i) EXPECT_EQ(ledger.take(Family::media), kForeign);
  EXPECT_EQ(ledger.take(Family::media), std::nullopt);
}

TEST(TextsTest, ThePromptNamesTheOriginAndEveryWish) {
  struct Case {
    Capabilities wanted;
    const char* expected;
  };
  // Camera and microphone share one verb, while the screen brings its own. The sentence has its
  // own order: screen listed before microphone still reads microphone first.
  const Case cases[] = {
      {kCall, "https://app.mervo.io wants to use your camera and microphone"},
      {{Capability::camera}, "https://app.mervo.io wants to use your camera"},
      {{Capability::microphone}, "https://app.mervo.io wants to use your microphone"},
      {{Capability::screen}, "https://app.mervo.io wants to share your screen"},
      {{Capability::screen, Capability::microphone},
       "https://app.mervo.io wants to use your microphone and share your screen"},
      {{Capability::location}, "https://app.mervo.io wants to know your location"},
      {{Capability::clipboard}, "https://app.mervo.io wants to see what you copied to the clipboard"},
  };
  for (const Case& c : cases) EXPECT_EQ(prompt_text(kApp, c.wanted), c.expected);
}

TEST(TextsTest, TheIndicatorNamesWhatIsCaptured) {
  struct Case {
    Capabilities capturing;
    const char* expected;
  };
  // With nothing captured the text is empty, which the test backend's capture_indicator_changed
  // reports as hidden.
  const Case cases[] = {
      {{}, ""},
      {{Capability::camera}, "Camera in use"},
      {{Capability::microphone}, "Microphone in use"},
      {kCall, "Camera and microphone in use"},
      {{Capability::screen}, "Screen in use"},
      {{Capability::camera, Capability::microphone, Capability::screen},
       "Camera, microphone and screen in use"},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_indicator_text(c.capturing), c.expected);
}

TEST(TextsTest, AnnouncementsNameAKnownFamily) {
  EXPECT_EQ(family_named("media"), Family::media);
  EXPECT_EQ(family_named("screen"), Family::screen);
  EXPECT_EQ(family_named("location"), Family::location);
  EXPECT_EQ(family_named("clipboard"), Family::clipboard);
  EXPECT_EQ(family_named("devices"), Family::devices);
  // Names match by exact case, and an unknown or empty name gives nullopt, not a default family.
  EXPECT_EQ(family_named("Media"), std::nullopt);
  EXPECT_EQ(family_named(""), std::nullopt);
}

}  // namespace
}  // namespace mervo::site_permissions
