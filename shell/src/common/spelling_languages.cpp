/*
 * Turns locale settings into dictionary names and picks installed dictionaries for them.
 * locale_languages puts each value it uses through dictionary_name, and its list has the form
 * choose_languages takes as wanted. No state is kept between calls.
 */
#include "common/spelling_languages.h"

#include <algorithm>
#include <cctype>

namespace mervo::spelling {
namespace {

std::string_view language_part(std::string_view name) { return name.substr(0, name.find('_')); }

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Needs installed sorted, as the last loop takes the first hit. "de_AT" tries "de_AT", "de",
// "de_DE", then the first other "de" name.
std::optional<std::string> serving_dictionary(std::string_view wanted,
                                              const std::vector<std::string>& installed) {
  if (std::find(installed.begin(), installed.end(), wanted) != installed.end()) return std::string(wanted);
  const std::string_view language = language_part(wanted);
  const std::string own_region = std::string(language) + "_" + upper(language);
  for (const std::string& candidate : {std::string(language), own_region}) {
    if (std::find(installed.begin(), installed.end(), candidate) != installed.end()) return candidate;
  }
  for (const std::string& candidate : installed) {
    if (language_part(candidate) == language) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> dictionary_name(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string name(locale);
  std::replace(name.begin(), name.end(), '-', '_');
  // One character outside letters, digits and '_', such as '/', rejects the whole name.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
  if (!plain || name.front() == '_') return std::nullopt;
  return name;
}

std::vector<std::string> locale_languages(
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
  std::optional<std::string> locale;
  // An empty variable counts as unset: LC_ALL="" with LANG="de_DE" gives "de_DE".
  for (std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = environment(variable);
    if (locale && !locale->empty()) break;
  }
  std::optional<std::string> own = locale ? dictionary_name(*locale) : std::nullopt;
  if (!own) return {};
  std::vector<std::string> languages;
  // A view into language_list, which must outlive the loop.
  std::string_view list;
  std::optional<std::string> language_list = environment("LANGUAGE");
  if (language_list) list = *language_list;
  while (!list.empty()) {
    const std::size_t end = list.find(':');
    if (std::optional<std::string> name = dictionary_name(list.substr(0, end))) languages.push_back(*name);
    // npos + 1 would wrap to 0 and read the last entry forever, so the list is emptied instead.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  // May repeat an entry of LANGUAGE; choose_languages drops the duplicate.
  languages.push_back(*own);
  return languages;
}

std::vector<std::string> choose_languages(const std::vector<std::string>& wanted,
                                          std::vector<std::string> installed) {
  std::sort(installed.begin(), installed.end());
  std::vector<std::string> chosen;
  for (const std::string& language : wanted) {
    std::optional<std::string> dictionary = serving_dictionary(language, installed);
    // Compares dictionaries, not wanted names: "de_AT" and "de_DE" may both be served by "de_DE",
    // which is then listed once.
    if (dictionary && std::find(chosen.begin(), chosen.end(), *dictionary) == chosen.end()) {
      chosen.push_back(*dictionary);
    }
  }
  // Added without looking in installed, so the result is never empty but may name a dictionary
  // that is absent.
  if (chosen.empty()) chosen.emplace_back(kFallbackLanguage);
  return chosen;
}

}  // namespace mervo::spelling
