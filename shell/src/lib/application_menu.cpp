/*
 * Builds the application menu as a tree and maps the ids of the shell's own items to what they do.
 * The two halves meet only in the id strings: the builder asks a supplied function for the action
 * of each shell item, and installation supplies one that goes through the App. The actions take
 * the App as an argument and look up the main window when they run, so they hold no window that
 * could have closed meanwhile.
 */
#include "lib/application_menu.h"

#include <initializer_list>
#include <string>

#include "common/build_settings.h"
#include "lib/main_window.h"
#include "runtime/app.h"

namespace mervo::desktop {
namespace {

using menu::Accelerator;
using menu::ItemKind;
using menu::MenuNode;
using menu::MenuNodePtr;
using menu::PredefinedItem;

// The product name shown by About; the version is the build's own.
constexpr const char* kAboutName = "Mervo";

MenuNodePtr standard(PredefinedItem item, std::string label = {}) {
  MenuNodePtr node = MenuNode::create(ItemKind::predefined);
  node->set_predefined(item);
  node->set_text(std::move(label));
  return node;
}

MenuNodePtr separator() { return standard(PredefinedItem::separator); }

// Built apart from standard() because this item carries a record with the name and version beside
// its label.
MenuNodePtr about_item() {
  MenuNodePtr node = MenuNode::create(ItemKind::predefined);
  menu::AboutRecord about;
  about.name = kAboutName;
  about.version = std::string(kShellVersion);
  node->set_predefined(PredefinedItem::about, std::move(about));
  node->set_text("About Mervo");
  return node;
}

using ActionFor = std::function<menu::ItemAction(std::string_view item_id)>;

MenuNodePtr shell_item(const ActionFor& action_for, std::string id, std::string label,
                       std::optional<Accelerator> accelerator = std::nullopt) {
  MenuNodePtr node = MenuNode::create(ItemKind::menu_item, std::move(id));
  node->set_text(std::move(label));
  node->set_accelerator(std::move(accelerator));
  // The id was moved into the node above, so it is read back from there; the parameter no longer
  // holds it reliably. An unset action_for leaves the node without an action.
  if (action_for) node->set_action(action_for(node->id()));
  return node;
}

// CmdOrCtrl: Control here.
Accelerator command_with(std::string key, bool shift = false, bool alt = false) {
  return Accelerator{.control = true, .shift = shift, .alt = alt, .key = std::move(key)};
}

MenuNodePtr submenu(std::string title, std::initializer_list<MenuNodePtr> items) {
  MenuNodePtr node = MenuNode::create(ItemKind::submenu);
  node->set_text(std::move(title));
  for (const MenuNodePtr& item : items) node->append(item);
  return node;
}

void run_in_main_page(runtime::App& app, std::string_view script) {
  // The script is copied into an owned string, so the caller's text, such as the temporary from
  // search_script(), has to live only for this call.
  if (auto window = app.get_window(kMainWindowLabel)) (void)(*window)->evaluate_script(std::string(script));
}

}  // namespace

std::string search_script() {
  // kPrimaryModifierFlag becomes a property name in the event's options, so it has to be a
  // KeyboardEvent flag such as ctrlKey or metaKey. Bubbling lets listeners on the window see an
  // event dispatched on the document.
  return "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', " +
         std::string(kPrimaryModifierFlag) + ": true, bubbles: true }));";
}

// The ids given to shell_item must match those tested in shell_menu_actions; an id changed in one
// place alone gets a null action there.
MenuNodePtr build_application_menu(const ActionFor& action_for) {
  MenuNodePtr menu = MenuNode::create(ItemKind::menu);
  menu->append(submenu("Mervo", {about_item(), separator(), standard(PredefinedItem::services), separator(),
                                 standard(PredefinedItem::hide, "Hide Mervo"),
                                 standard(PredefinedItem::hide_others), standard(PredefinedItem::show_all),
                                 separator(), standard(PredefinedItem::quit, "Quit Mervo")}));
  menu->append(submenu("File", {standard(PredefinedItem::close_window)}));
  menu->append(submenu("Edit", {standard(PredefinedItem::undo), standard(PredefinedItem::redo), separator(),
                                standard(PredefinedItem::cut), standard(PredefinedItem::copy),
                                standard(PredefinedItem::paste), standard(PredefinedItem::select_all)}));
  // Reload and Force Reload share the key R, so the shift flag alone tells their accelerators
  // apart. The developer tools item is added in every build, and only its action depends on the
  // build.
  menu->append(submenu(
      "View",
      {shell_item(action_for, "reload", "Reload", command_with("R")),
       shell_item(action_for, "force_reload", "Force Reload", command_with("R", true)), separator(),
       standard(PredefinedItem::fullscreen), separator(),
       shell_item(action_for, "devtools", "Toggle Developer Tools", command_with("I", false, true))}));
  menu->append(submenu("Window", {standard(PredefinedItem::minimize), standard(PredefinedItem::maximize)}));
  menu->append(submenu("Help", {shell_item(action_for, "search", "Search Mervo", command_with("K")),
                                shell_item(action_for, "docs", "Mervo Docs")}));
  return menu;
}

Status install_application_menu(runtime::App& app) {
  // The lambda refers to app, but the builder calls it only while it creates the tree and does not
  // keep it.
  auto replaced = app.backend().set_application_menu(
      build_application_menu([&app](std::string_view item_id) { return app.menu_action(item_id); }));
  if (!replaced) return replaced.error();
  return {};
}

runtime::MenuActions shell_menu_actions(std::shared_ptr<platform::Launcher> launcher) {
  // Choosing and running are separate steps: this function only picks an action for the id, and
  // nothing happens until that action is called with the App.
  return [launcher = std::move(launcher)](std::string_view item_id) -> runtime::MenuAction {
    if (item_id == "reload" || item_id == "force_reload") {
      return [](runtime::App& app) { run_in_main_page(app, kReloadScript); };
    }
    if (item_id == "search") return [](runtime::App& app) { run_in_main_page(app, search_script()); };
    if (item_id == "docs") {
      // The action takes its own share of the launcher, so it stays usable after the outer
      // function is gone. With a null launcher, choosing the item does nothing.
      return [launcher](runtime::App&) {
        if (launcher) (void)launcher->open_detached(std::string(kDocumentationAddress));
      };
    }
    // The build flag is part of the match, so in other builds devtools falls through to the null
    // action like an unknown id.
    if (item_id == "devtools" && kDeveloperBuild) {
      return [](runtime::App& app) {
        if (auto window = app.get_window(kMainWindowLabel)) (void)(*window)->toggle_developer_tools();
      };
    }
    return nullptr;
  };
}

}  // namespace mervo::desktop
