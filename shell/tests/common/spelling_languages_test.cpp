/*
 * Follows the choice of spelling dictionaries from locale settings to a final list.
 * dictionary_name() reduces one locale to a dictionary name, locale_languages() reads the locale
 * variables into an ordered list of such names, and choose_languages() matches that list against
 * the installed dictionaries. Each stage is tested by itself, with plain tables in place of the
 * real environment and disk.
 */
#include "common/spelling_languages.h"

#include <gtest/gtest.h>

#include <map>

namespace mervo::spelling {
namespace {

// Encoding and modifier are cut off and a hyphen becomes an underscore. C, POSIX, an empty
// language, and text that is no locale name, such as "en US", give nullopt.
TEST(DictionaryName, KeepsLanguageAndRegionOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"de_DE.UTF-8", "de_DE"},
      {"de_DE@euro", "de_DE"},
      {"ca_ES.UTF-8@valencia", "ca_ES"},
      {"en_US", "en_US"},
      {"de", "de"},
      {"pt-BR", "pt_BR"},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
      {".UTF-8", std::nullopt},
      {"../../etc/passwd", std::nullopt},
      {"en US", std::nullopt},
  };
  for (const auto& [locale, expected] : cases) EXPECT_EQ(dictionary_name(locale), expected) << locale;
}

struct LocaleCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<std::string> expected;
};

// The first non-empty one of LC_ALL, LC_MESSAGES and LANG is the locale. LANGUAGE entries go
// before it, but only if that locale names a language: with LANG=C.UTF-8 or no locale the result
// is empty.
TEST(LocaleLanguages, FollowsTheLocaleVariablesPrecedence) {
  const LocaleCase cases[] = {
      {"nothing set", {}, {}},
      {"LANG", {{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      {"LC_MESSAGES over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR"}},
      {"LC_ALL over both",
       {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}},
       {"it_IT"}},
      {"an empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      {"LANGUAGE first, then the locale",
       {{"LANGUAGE", "de_AT:de:en_GB"}, {"LANG", "de_DE.UTF-8"}},
       {"de_AT", "de", "en_GB", "de_DE"}},
      {"LANGUAGE's empty and C entries skipped",
       {{"LANGUAGE", ":C:fr::"}, {"LANG", "en_GB"}},
       {"fr", "en_GB"}},
      {"C locale ignores LANGUAGE", {{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {}},
      {"LANGUAGE alone counts for nothing", {{"LANGUAGE", "de"}}, {}},
      {"POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, {}},
  };
  for (const LocaleCase& c : cases) {
    // Stands in for the process environment. A variable set to "" comes back as an empty string,
    // not nullopt, which is how the empty LC_ALL row reaches the code under test.
    auto environment = [&c](std::string_view name) -> std::optional<std::string> {
      auto found = c.environment.find(std::string(name));
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(locale_languages(environment), c.expected) << c.name;
  }
}

struct ChoiceCase {
  const char* name;
  std::vector<std::string> wanted;
  std::vector<std::string> installed;
  std::vector<std::string> expected;
};

// Each wanted name tries an exact match first, then falls back within its language: "de_LU" gives
// "de_DE" although "de_AT" and "de_CH" are there too. Results that coincide are listed once, and
// an empty result becomes "en_US" even when that is not installed.
TEST(ChooseLanguages, InstalledDictionariesInTheUsersOrderElseEnglish) {
  const std::vector<std::string> debian = {"en_US", "de_DE", "de_AT", "de_CH"};
  const ChoiceCase cases[] = {
      {"installed", {"de_DE"}, debian, {"de_DE"}},
      {"order kept", {"de_DE", "en_US"}, debian, {"de_DE", "en_US"}},
      {"language alone: its own region", {"de"}, debian, {"de_DE"}},
      {"other region of an installed language", {"de_LU"}, debian, {"de_DE"}},
      {"language alone, no own region: first by name", {"en"}, {"en_GB", "en_AU"}, {"en_AU"}},
      {"a dictionary named by the language alone", {"fr_BE"}, {"fr", "fr_FR"}, {"fr"}},
      {"once each", {"de_DE", "de", "de_LU"}, debian, {"de_DE"}},
      {"missing ones dropped", {"fr_FR", "en_US"}, debian, {"en_US"}},
      {"none installed: English", {"fr_FR"}, debian, {"en_US"}},
      {"nothing wanted: English", {}, debian, {"en_US"}},
      {"nothing installed: English all the same", {"de_DE"}, {}, {"en_US"}},
  };
  for (const ChoiceCase& c : cases) EXPECT_EQ(choose_languages(c.wanted, c.installed), c.expected) << c.name;
}

}  // namespace
}  // namespace mervo::spelling
