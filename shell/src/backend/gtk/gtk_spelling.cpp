// Spell checking in every editable field, in the languages of the user's
// locale that have a dictionary installed.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/gtk/gtk_internal.h"
#include "common/spelling_languages.h"

namespace mervo::platform::gtk {
namespace {

// The hunspell dictionaries the engine's spell checker (enchant) finds:
// the user's own, then the system's.
std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> names;
  gchar* user_directory = g_build_filename(g_get_user_config_dir(), "enchant", "hunspell", nullptr);
  for (const char* directory : {static_cast<const char*>(user_directory), "/usr/share/hunspell"}) {
    GDir* listing = g_dir_open(directory, 0, nullptr);
    if (listing == nullptr) continue;
    while (const char* file = g_dir_read_name(listing)) {
      if (g_str_has_suffix(file, ".dic")) names.emplace_back(file, std::strlen(file) - std::strlen(".dic"));
    }
    g_dir_close(listing);
  }
  g_free(user_directory);
  return names;
}

}  // namespace

void set_up_spell_checking(WebKitWebContext* context) {
  const std::vector<std::string> wanted = spelling::locale_languages([](std::string_view name) {
    const char* value = g_getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  const std::vector<std::string> languages = spelling::choose_languages(wanted, installed_dictionaries());
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace mervo::platform::gtk
