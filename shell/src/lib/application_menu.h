#pragma once
// The application menu (Mervo, File, Edit, View, Window, Help) and the
// handler that carries out the shell's own items.

#include <memory>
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
// on Command+K.
inline constexpr std::string_view kSearchScript =
    "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', metaKey: true, bubbles: true }));";

// Whether the build is a developer build: Toggle Developer Tools then opens
// and closes the web inspector; otherwise the item does nothing.
#ifdef MERVO_DEVELOPER_BUILD
inline constexpr bool kDeveloperBuild = true;
#else
inline constexpr bool kDeveloperBuild = false;
#endif

// A new tree of the application menu: six submenus of standard items and
// the shell's own items `reload`, `force_reload`, `devtools`, `search` and
// `docs`.
menu::MenuNodePtr build_application_menu();

// UI thread, setup. Builds the application menu and makes it the
// application's; the backend's error comes back unchanged.
Status install_application_menu(runtime::App& app);

// The menu-event handler: reload, force_reload and search act on the main
// window's page when there is one, docs hands the documentation address to
// launcher; every failure is ignored and other items do nothing.
runtime::MenuEventListener menu_event_handler(std::shared_ptr<platform::Launcher> launcher);

}  // namespace mervo::desktop
