#pragma once
// The languages the web view checks spelling in: those of the user's
// locale that have a dictionary installed, else English.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervo::spelling {

inline constexpr std::string_view kFallbackLanguage = "en_US";

// A locale name as the dictionaries name their language: "de_DE.UTF-8@euro"
// gives "de_DE", "pt-BR" gives "pt_BR"; "C", "POSIX" and "" give nothing.
std::optional<std::string> dictionary_name(std::string_view locale);

// The user's languages in order of preference, as the locale variables
// name them: LANGUAGE's colon-separated list, then the first of LC_ALL,
// LC_MESSAGES and LANG that is set. LANGUAGE counts only when that locale
// is not "C" or "POSIX", as for the system's translations. environment
// returns a variable's value, nothing when unset.
std::vector<std::string> locale_languages(
    const std::function<std::optional<std::string>(std::string_view)>& environment);

// For each wanted language, in order and once each, the installed
// dictionary that serves it: the same name, else one for the same language
// ("de" or "de_AT" served by "de_DE": the language's own region first,
// then the first in name order). kFallbackLanguage when none is left.
std::vector<std::string> choose_languages(const std::vector<std::string>& wanted,
                                          std::vector<std::string> installed);

}  // namespace mervo::spelling
