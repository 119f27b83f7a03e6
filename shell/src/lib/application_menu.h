#pragma once
// The application menu (Mervo, File, Edit, View, Window, Help) and what the
// shell's own items do.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "menu/menu_model.h"
#include "platform/launcher.h"
#include "runtime/assembly.h"

namespace mervo::desktop {

// The documentation site that the Mervo Docs item opens.
inline constexpr std::string_view kDocumentationAddress = "https://docs.mervo.io/";

// What the Reload and Force Reload items run in the main window's page.
inline constexpr std::string_view kReloadScript = "window.location.reload()";
// What the Search item runs there: the hosted application opens its search
// on K with the platform's primary modifier, so the event is the one the
// user's own key would give the page in a browser on the same system.
std::string search_script();

// Whether the build is a developer build: Toggle Developer Tools then opens
// and closes the web inspector; otherwise the item does nothing.
#ifdef MERVO_DEVELOPER_BUILD
inline constexpr bool kDeveloperBuild = true;
#else
inline constexpr bool kDeveloperBuild = false;
#endif

// The shell's own items by id: reload, force_reload and search act on the
// main window's page when there is one, docs hands the documentation
// address to launcher, devtools toggles the web inspector in a developer
// build; every failure is ignored. Other ids have no action.
runtime::MenuActions shell_menu_actions(std::shared_ptr<platform::Launcher> launcher);

// A new tree of the application menu: six submenus of standard items and
// the shell's own items `reload`, `force_reload`, `devtools`, `search` and
// `docs`, each carrying action_for(its id) (nothing when unset).
menu::MenuNodePtr build_application_menu(
    const std::function<menu::ItemAction(std::string_view item_id)>& action_for = {});

// UI thread, setup. Builds the application menu with the App's menu
// actions and makes it the application's; the backend's error comes back
// unchanged.
Status install_application_menu(runtime::App& app);

}  // namespace mervo::desktop
