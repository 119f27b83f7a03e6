/*
 * Lets a page build menus and items, edit them, show them as popups and install them for the
 * application or a window. Command bodies return a Result<Json>, which command() turns into a
 * reply. A body working on an existing node first resolves the page's resource id to a Target in
 * the caller's table. Edits that can fail late are rolled back, by ItemBuilder::undo for built
 * items and by restoring the old value for text and icons; a successful edit ends with
 * menus_changed. Window menus sit in MenuGroupState under window_menus_mutex, from
 * set_as_window_menu until release_window.
 */
#include "bridge/commands/menu_commands.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/commands/image_commands.h"
#include "bridge/commands/menu_item_builder.h"
#include "bridge/commands/menu_payload.h"
#include "menu/standard_items.h"

namespace mervo::bridge {

using menu::ItemKind;
using menu::MenuNode;
using menu::MenuNodePtr;
using namespace menu_payload;

// Drops what was held under this label: the resource tables for the web view and the window, then
// the window's menu. The same label is used for both tables.
void MenuGroupState::release_window(const std::string& label) {
  resources->drop_webview(label);
  resources->drop_window(label);
  // Locals are destroyed in reverse order, so declaring this before the lock guard lets the mutex
  // go first. Freeing a whole menu tree then does not hold up other users of window_menus;
  // swapping the two declarations would undo that.
  MenuNodePtr released;  // released after the lock
  std::lock_guard lock(window_menus_mutex);
  if (auto found = window_menus.find(label); found != window_menus.end()) {
    released = std::move(found->second);
    window_menus.erase(found);
  }
}

namespace {

// A resolved command target. The table and the node are shared pointers, so both stay alive until
// the command ends even if the resource is closed meanwhile; rid is kept so that recharge can find
// the resource again.
struct Target {
  std::shared_ptr<ResourceTable> table;
  MenuNodePtr node;
  ResourceId rid = 0;
};

// Charges the target's table for what its node holds after a change.
Status recharge(const Target& target) {
  // The size is measured on the resource as it is now, so this must run after the node was
  // changed. The callers, set_text and set_icon, put the old value back when it fails.
  auto resource = target.table->get_as<MenuResource>(target.rid);
  if (!resource) return invalid_resource_id(target.rid);
  return target.table->recharge(target.rid, resource->bytes());
}

// The `rid` and `kind` arguments, the kind checked against what the
// command accepts before the lookup.
Result<Target> read_target(MenuGroupState& state, Invocation& invocation,
                           std::initializer_list<ItemKind> accepted) {
  const Arguments arguments = invocation.arguments();
  auto rid = arguments.required<ResourceId>("rid");
  if (!rid) return rid.error();
  auto kind = arguments.required<ItemKind>("kind");
  if (!kind) return kind.error();
  // A kind the command does not accept is refused before the table is touched, so the page gets
  // the unexpected-kind error even when the id is also wrong.
  if (!accepts(accepted, *kind)) return Error{std::string(kUnexpectedKind)};
  auto table = caller_table(*state.resources, invocation);
  auto node = lookup(*table, *rid, *kind);
  if (!node) return node.error();
  return Target{std::move(table), std::move(*node), *rid};
}

// Commands whose target has one fixed kind and no `kind` argument.
Result<Target> read_target_of(MenuGroupState& state, Invocation& invocation, ItemKind kind) {
  // Used by the check-mark, application-menu, window-menu and macOS submenu commands. The kind is
  // set by the command, so anything the page sends as `kind` is not read.
  auto rid = invocation.arguments().required<ResourceId>("rid");
  if (!rid) return rid.error();
  auto table = caller_table(*state.resources, invocation);
  auto node = lookup(*table, *rid, kind);
  if (!node) return node.error();
  return Target{std::move(table), std::move(*node), *rid};
}

void menus_changed(Invocation& invocation) {
  // An invocation may come without a backend. The node has then still been changed, and there is
  // simply nobody to notify.
  if (platform::Backend* backend = invocation.backend()) backend->menus_changed();
}

using Body = std::function<Result<Json>(MenuGroupState&, Invocation&)>;

// Adapts a body to the plugin's command type. The closure owns a share of the state, so the state
// outlives the registration call and lasts as long as the commands do.
CommandBody command(std::shared_ptr<MenuGroupState> state, Body body) {
  return [state = std::move(state), body = std::move(body)](Invocation& invocation) {
    return to_reply(body(*state, invocation));
  };
}

// Puts items into a menu and answers the index of the first one.
using Placement = std::function<std::size_t(MenuNode&, std::vector<MenuNodePtr>, std::size_t position)>;

// Checks the trees a change to menu may have grown: the menu itself, the
// application menu and every window's menu.
Status check_grown_trees(MenuGroupState& state, Invocation& invocation, const MenuNodePtr& menu) {
  // The edited menu may sit deep inside an installed menu, so checking it alone would miss an
  // outer tree that has become too large. The same tree can appear twice in the list, which costs
  // a second check and changes nothing in the outcome.
  std::vector<MenuNodePtr> trees{menu};
  if (platform::Backend* backend = invocation.backend()) {
    if (MenuNodePtr app_menu = backend->application_menu()) trees.push_back(std::move(app_menu));
  }
  {
    // The lock covers only the copying of the pointers. The copies keep the trees alive, so the
    // bounds can be checked afterwards without blocking other threads that need window_menus.
    std::lock_guard lock(state.window_menus_mutex);
    for (const auto& [label, window_menu] : state.window_menus) trees.push_back(window_menu);
  }
  for (const MenuNodePtr& tree : trees) {
    if (Status within = check_bounds(tree); !within) return within;
  }
  return {};
}

// append, prepend and insert: the items are built first and go in only
// when all of them could be built; none may hold the menu itself, and no
// tree the menu is in may grow past the bounds of menus.
Body add_items(Placement place, bool with_position) {
  // The body runs in stages: resolve the target, read the payloads, build the items, refuse
  // cycles, place them, check the sizes, commit. A failure after building starts goes through
  // builder.undo(), and one after placing also takes the items out again.
  return [place = std::move(place), with_position](MenuGroupState& state,
                                                   Invocation& invocation) -> Result<Json> {
    auto target = read_target(state, invocation, kContainerKinds);
    if (!target) return target.error();
    auto payloads = invocation.arguments().required<ItemPayloads>("items");
    if (!payloads) return payloads.error();
    // append and prepend leave this at zero and their placements ignore it; only insert reads a
    // position from the page.
    std::size_t position = 0;
    if (with_position) {
      auto read = invocation.arguments().required<ItemPosition>("position");
      if (!read) return read.error();
      position = read->value;
    }
    ItemBuilder builder(state, *target->table, invocation);
    auto items = builder.build_all(*payloads);
    if (items) {
      for (const MenuNodePtr& item : *items) {
        // Each new item is searched for the target menu. Without this, adding a submenu to one of
        // its own descendants would form a ring: walks down the tree would not end, and shared
        // pointers in a ring are not freed.
        if (tree_holds(item, *target->node)) {
          items = menu_error("a menu cannot hold itself");
          // The assignment above replaces the very vector this loop runs over, so the loop has to
          // stop at once; another step would use an iterator into freed items.
          break;
        }
      }
    }
    // Handles both a failed build and the self-holding case, since the latter has turned items
    // into an error.
    if (!items) {
      builder.undo();
      return items.error();
    }
    // The count is taken now because the next statement moves the vector away, and the rollback
    // below needs it.
    const std::size_t count = items->size();
    const std::size_t first = place(*target->node, std::move(*items), position);
    // Size can be judged only once the items are in place, because the limits apply to whole
    // trees.
    if (Status within = check_grown_trees(state, invocation, target->node); !within) {
      // Each removal shifts the following items down by one, so the same index is removed every
      // time. With three items placed at index 2, remove_at(2) runs three times and the menu is
      // back to its earlier children.
      for (std::size_t i = 0; i < count; ++i) target->node->remove_at(first);
      builder.undo();
      return within.error();
    }
    // Commit comes after the last step that can fail; from here on the built items are kept.
    builder.commit();
    menus_changed(invocation);
    return Json(nullptr);
  };
}

// Creates one item or menu of the requested kind and answers a reference to it. Options are
// applied by kind, and those that do not fit the kind are ignored, such as `checked` on a plain
// item. The node becomes a resource last, when everything else has succeeded.
Result<Json> new_resource(MenuGroupState& state, Invocation& invocation) {
  const Arguments arguments = invocation.arguments();
  auto kind = arguments.required<ItemKind>("kind");
  if (!kind) return kind.error();
  auto read_options = arguments.optional<NewOptions>("options");
  if (!read_options) return read_options.error();
  // Missing options count as an empty set, so a page may create an item by its kind alone; a
  // predefined item still needs `item`.
  NewOptions options = std::move(*read_options).value_or(NewOptions{});
  auto handler = arguments.optional<ChannelId>("handler");
  if (!handler) return handler.error();

  auto table = caller_table(*state.resources, invocation);
  ItemBuilder builder(state, *table, invocation);
  MenuNodePtr node;
  if (*kind == ItemKind::predefined) {
    if (!options.item) return menu_error("a Predefined item needs `item` in its options");
    auto made = builder.predefined(*options.item);
    if (!made) return made.error();
    node = std::move(*made);
    // A predefined item keeps the text it was made with unless the page gives one, while the other
    // item kinds get an empty text when none is given.
    if (options.text) node->set_text(*options.text);
  } else {
    node = builder.item(*kind, options.id.value_or(""));
    // A top-level menu carries neither text nor an enabled state, so both are skipped for it.
    if (*kind != ItemKind::menu) {
      node->set_text(options.text.value_or(""));
      if (options.enabled) node->set_enabled(*options.enabled);
    }
    if (*kind == ItemKind::check) node->set_checked(options.checked.value_or(false));
    if (*kind == ItemKind::menu_item || *kind == ItemKind::check || *kind == ItemKind::icon) {
      if (Status set = apply_accelerator(*node, options.accelerator); !set) return set.error();
    }
    if ((*kind == ItemKind::icon || *kind == ItemKind::submenu) && options.icon) {
      auto icon = resolve_icon(*options.icon, *table);
      if (!icon) return icon.error();
      node->set_icon(std::move(*icon));
    }
    if ((*kind == ItemKind::menu || *kind == ItemKind::submenu) && options.items) {
      auto items = builder.build_all(*options.items);
      if (!items) {
        builder.undo();
        return items.error();
      }
      for (MenuNodePtr& item : *items) node->append(std::move(item));
      // The node was made in this call and no other tree holds it yet, so checking it alone is
      // enough. add_items needs check_grown_trees because its menu may already be part of larger
      // ones.
      if (Status within = check_bounds(node); !within) {
        builder.undo();
        return within.error();
      }
    }
  }
  // The node is passed without a move because the reference built at the end still reads it. The
  // handler may be empty, as a page can create an item without a callback.
  auto rid = builder.hold(node, *handler);
  if (!rid) {
    builder.undo();
    return rid.error();
  }
  builder.commit();
  return menu_reference(*rid, *node);
}

// The window named by the `window` argument, or the calling one.
Result<platform::WindowHandle> read_window(Invocation& invocation) {
  auto label = invocation.arguments().optional<std::string>("window");
  if (!label) return label.error();
  // A label sent by the page takes precedence over the calling window's. The reference points into
  // label or the call, both of which outlive its use here.
  const std::string& name = *label ? **label : invocation.call().window_label;
  platform::Backend* backend = invocation.backend();
  std::optional<platform::WindowHandle> window;
  // Without a backend the search is skipped and window stays empty, so the page gets the same
  // "window not found" as for an unknown label.
  if (backend != nullptr) window = backend->find_window(name);
  if (!window) return Error{"window not found"};
  return std::move(*window);
}

// Shows a menu or submenu at a point in a window. Without `at`, an empty position goes to the
// backend, which then places the menu itself.
Result<Json> popup(MenuGroupState& state, Invocation& invocation) {
  auto target = read_target(state, invocation, kContainerKinds);
  if (!target) return target.error();
  if (Status within = check_bounds(target->node); !within) return within.error();
  auto window = read_window(invocation);
  if (!window) return window.error();
  auto at = invocation.arguments().optional<MenuPosition>("at");
  if (!at) return at.error();
  std::optional<platform::LogicalPosition> position;
  if (*at) {
    double scale = 1;
    if ((*at)->physical) {
      auto factor = (*window)->scale_factor();
      if (!factor) return factor.error();
      // A scale of zero or less would make the division below meaningless, so the factor stays 1.
      // Physical 300, 150 at a scale of 1.5 becomes logical 200, 100; a position already logical
      // is divided by 1.
      if (*factor > 0) scale = *factor;
    }
    position = platform::LogicalPosition{(*at)->x / scale, (*at)->y / scale};
  }
  // The backend needs no null test here, because read_window succeeds only when there is a backend
  // that found the window.
  Status shown = invocation.backend()->popup_menu((*window)->label(), target->node, position);
  if (!shown) return shown.error();
  return Json(nullptr);
}

Result<Json> set_as_app_menu(MenuGroupState& state, Invocation& invocation) {
  auto target = read_target_of(state, invocation, ItemKind::menu);
  if (!target) return target.error();
  if (Status within = check_bounds(target->node); !within) return within.error();
  platform::Backend* backend = invocation.backend();
  if (backend == nullptr) return platform::Window::unsupported_error();
  // The backend hands back the menu it replaced. The page gets a reference to it, or null when
  // there was none, so that it can keep using or restore the earlier menu.
  auto previous = backend->set_application_menu(target->node);
  if (!previous) return previous.error();
  if (!*previous) return Json(nullptr);
  // The replaced menu needs an id in the caller's table before a page can refer to it. The new
  // menu is already installed at this point, so a failure here does not take it back.
  auto rid = resource_for(*target->table, *previous);
  if (!rid) return rid.error();
  return menu_reference(*rid, **previous);
}

Result<Json> set_as_window_menu(MenuGroupState& state, Invocation& invocation) {
  auto target = read_target_of(state, invocation, ItemKind::menu);
  if (!target) return target.error();
  if (Status within = check_bounds(target->node); !within) return within.error();
  auto window = read_window(invocation);
  if (!window) return window.error();
  MenuNodePtr previous;
  {
    std::lock_guard lock(state.window_menus_mutex);
    // Indexing creates an empty slot for a window's first menu, and the exchange fills it under
    // the same lock, so no reader sees the empty slot. The old menu comes out in previous and is
    // given its id after the lock is released.
    MenuNodePtr& slot = state.window_menus[(*window)->label()];
    previous = std::exchange(slot, target->node);
  }
  if (!previous) return Json(nullptr);
  auto rid = resource_for(*target->table, previous);
  if (!rid) return rid.error();
  return menu_reference(*rid, *previous);
}

}  // namespace

// Registers the whole group on one chain, with each body sharing the same state. The popup and the
// two set_as menu commands are registered as async, the rest as sync.
void add_menu_commands(Plugin& plugin, const std::shared_ptr<MenuGroupState>& state) {
  using enum Execution;
  plugin.add("new", sync, command(state, new_resource))
      .add("create_default", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     // A ready-made tree goes straight into the table without an ItemBuilder, so
                     // there is nothing to undo if the table refuses it.
                     MenuNodePtr menu = menu::make_default_application_menu(state.app_name);
                     auto table = caller_table(*state.resources, invocation);
                     auto rid = table->add(std::make_shared<MenuResource>(menu));
                     if (!rid) return rid.error();
                     return menu_reference(*rid, *menu);
                   }))
      .add("append", sync,
           command(state, add_items(
                              [](MenuNode& menu, std::vector<MenuNodePtr> items, std::size_t) {
                                // The child count before the loop is the index of the first new
                                // item: adding two items to a menu of four gives 4, and a rollback
                                // removes index 4 twice.
                                const std::size_t first = menu.children().size();
                                for (MenuNodePtr& item : items) menu.append(std::move(item));
                                return first;
                              },
                              false)))
      .add("prepend", sync,
           command(state, add_items(
                              [](MenuNode& menu, std::vector<MenuNodePtr> items, std::size_t) {
                                // Going backwards keeps the page's order, as each prepend lands in
                                // front of the last. For items A, B and a menu holding X, B goes
                                // in first and then A, giving A, B, X.
                                std::for_each(items.rbegin(), items.rend(),
                                              [&menu](const MenuNodePtr& item) { menu.prepend(item); });
                                return std::size_t{0};
                              },
                              false)))
      .add("insert", sync,
           command(state, add_items(
                              [](MenuNode& menu, std::vector<MenuNodePtr> items, std::size_t position) {
                                // The index reported is capped at the number of children: position
                                // 9 in a menu of three gives 3. The rollback depends on this
                                // matching where insert really puts the first item, namely at the
                                // end when the position lies beyond it.
                                const std::size_t first = std::min(position, menu.children().size());
                                for (MenuNodePtr& item : items) menu.insert(position++, std::move(item));
                                return first;
                              },
                              true)))
      .add("remove", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kContainerKinds);
                     if (!target) return target.error();
                     auto item = invocation.arguments().required<ExistingItem>("item");
                     if (!item) return item.error();
                     if (!accepts(kItemKinds, item->kind)) return Error{std::string(kUnexpectedKind)};
                     // The item is looked up in the same table as the menu, so both ids must
                     // belong to the calling web view. The menu then removes that very node, and
                     // refuses with an error if it cannot.
                     auto node = lookup(*target->table, item->rid, item->kind);
                     if (!node) return node.error();
                     if (Status removed = target->node->remove(**node); !removed) {
                       return menu_error(removed.error().message);
                     }
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      .add("remove_at", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kContainerKinds);
                     if (!target) return target.error();
                     auto position = invocation.arguments().required<ItemPosition>("position");
                     if (!position) return position.error();
                     MenuNodePtr removed = target->node->remove_at(position->value);
                     // When nothing was removed at that position the page gets null rather than an
                     // error, and the backend is not told of a change.
                     if (!removed) return Json(nullptr);
                     menus_changed(invocation);
                     // The local pointer keeps the item alive after it has left the menu, so the
                     // page can receive a reference and insert it elsewhere.
                     return item_reference(*target->table, removed);
                   }))
      .add("items", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kContainerKinds);
                     if (!target) return target.error();
                     Json references = Json::array();
                     // References come in the order of the children. One that cannot be made fails
                     // the whole command, so the page does not receive a shortened list.
                     for (const MenuNodePtr& item : target->node->children()) {
                       auto reference = item_reference(*target->table, item);
                       if (!reference) return reference.error();
                       references.push_back(std::move(*reference));
                     }
                     return references;
                   }))
      .add("get", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kContainerKinds);
                     if (!target) return target.error();
                     auto id = invocation.arguments().required<std::string>("id");
                     if (!id) return id.error();
                     MenuNodePtr found = target->node->find(*id);
                     // An id that matches nothing answers null, so a page can test for an item
                     // without handling an error.
                     if (!found) return Json(nullptr);
                     return item_reference(*target->table, found);
                   }))
      .add("popup", async, command(state, popup))
      .add("set_as_app_menu", async, command(state, set_as_app_menu))
      .add("set_as_window_menu", async, command(state, set_as_window_menu))
      .add("text", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kItemKinds);
                     if (!target) return target.error();
                     return Json(target->node->text());
                   }))
      .add("set_text", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kItemKinds);
                     if (!target) return target.error();
                     auto text = invocation.arguments().required<std::string>("text");
                     if (!text) return text.error();
                     // The old text is saved because the new one must be in the node before its
                     // size can be charged. If the table refuses the charge, the old text returns
                     // and menus_changed is not called.
                     std::string previous = target->node->text();
                     target->node->set_text(std::move(*text));
                     if (Status charged = recharge(*target); !charged) {
                       target->node->set_text(std::move(previous));
                       return charged.error();
                     }
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      .add("is_enabled", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     // Top-level menus and predefined items are missing from this list, so asking
                     // about them gives the unexpected-kind error. set_enabled accepts the same
                     // four kinds.
                     auto target = read_target(
                         state, invocation,
                         {ItemKind::menu_item, ItemKind::submenu, ItemKind::check, ItemKind::icon});
                     if (!target) return target.error();
                     return Json(target->node->enabled());
                   }))
      .add("set_enabled", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(
                         state, invocation,
                         {ItemKind::menu_item, ItemKind::submenu, ItemKind::check, ItemKind::icon});
                     if (!target) return target.error();
                     auto enabled = invocation.arguments().required<bool>("enabled");
                     if (!enabled) return enabled.error();
                     target->node->set_enabled(*enabled);
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      .add("set_accelerator", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation,
                                               {ItemKind::menu_item, ItemKind::check, ItemKind::icon});
                     if (!target) return target.error();
                     // The argument may be left out; the empty value is then handed on to
                     // apply_accelerator instead of being refused here.
                     auto accelerator = invocation.arguments().optional<std::string>("accelerator");
                     if (!accelerator) return accelerator.error();
                     if (Status set = apply_accelerator(*target->node, *accelerator); !set)
                       return set.error();
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      .add("is_checked", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target_of(state, invocation, ItemKind::check);
                     if (!target) return target.error();
                     return Json(target->node->checked());
                   }))
      .add("set_checked", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     // The fixed kind means that an id held for another kind of item does not
                     // reach set_checked on the node.
                     auto target = read_target_of(state, invocation, ItemKind::check);
                     if (!target) return target.error();
                     auto checked = invocation.arguments().required<bool>("checked");
                     if (!checked) return checked.error();
                     target->node->set_checked(*checked);
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      .add("set_icon", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, {ItemKind::submenu, ItemKind::icon});
                     if (!target) return target.error();
                     auto icon = invocation.arguments().optional<IconValue>("icon");
                     if (!icon) return icon.error();
                     // A copy of the present icon is taken before any change, for use when the
                     // recharge below fails.
                     std::optional<menu::Icon> previous = target->node->icon();
                     // A call without an icon removes the current one. An icon that cannot be
                     // resolved returns early, before the node was touched, so that path has
                     // nothing to restore.
                     if (!*icon) {
                       target->node->set_icon(std::nullopt);
                     } else {
                       auto resolved = resolve_icon(**icon, *target->table);
                       if (!resolved) return resolved.error();
                       target->node->set_icon(std::move(*resolved));
                     }
                     // The charge is renewed after removal too, so the table's count also goes
                     // down when an icon is dropped.
                     if (Status charged = recharge(*target); !charged) {
                       target->node->set_icon(std::move(previous));
                       return charged.error();
                     }
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      // The system's Window and Help menus exist on macOS alone; elsewhere
      // the submenu is only checked.
      .add("set_as_windows_menu_for_nsapp", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target_of(state, invocation, ItemKind::submenu);
                     if (!target) return target.error();
                     return Json(nullptr);
                   }))
      .add("set_as_help_menu_for_nsapp", sync,
           command(state, [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
             // The id must still name a submenu of the caller, so a wrong id fails on every
             // platform and a right one answers null.
             auto target = read_target_of(state, invocation, ItemKind::submenu);
             if (!target) return target.error();
             return Json(nullptr);
           }));
}

}  // namespace mervo::bridge
