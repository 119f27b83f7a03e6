#pragma once
// Building menus from what pages send: items made from payloads in the
// calling web view's resource table, with their page channels and, when
// their id is one of the shell's own, the shell's action; and the lookups
// and references that the menu commands share.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/commands/menu_commands.h"
#include "bridge/commands/menu_payload.h"
#include "bridge/plugin.h"
#include "bridge/resource_table.h"
#include "menu/menu_model.h"

namespace mervo::bridge {

inline constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";

// "menu error: " + detail.
Error menu_error(std::string_view detail);

inline constexpr std::initializer_list<menu::ItemKind> kItemKinds = {
    menu::ItemKind::menu_item, menu::ItemKind::predefined, menu::ItemKind::submenu, menu::ItemKind::check,
    menu::ItemKind::icon};
inline constexpr std::initializer_list<menu::ItemKind> kContainerKinds = {menu::ItemKind::menu,
                                                                          menu::ItemKind::submenu};
bool accepts(std::initializer_list<menu::ItemKind> kinds, menu::ItemKind kind);

// The node held under rid when it is of this kind; else the invalid-id failure.
Result<menu::MenuNodePtr> lookup(const ResourceTable& table, ResourceId rid, menu::ItemKind kind);

// The id under which the table holds node; added when it holds it nowhere,
// so that asking again for the same item does not grow the table. Fails
// when the table is full.
Result<ResourceId> resource_for(ResourceTable& table, const menu::MenuNodePtr& node);

// [resource id, menu id, item kind], and [resource id, menu id].
Result<Json> item_reference(ResourceTable& table, const menu::MenuNodePtr& node);
Json menu_reference(ResourceId rid, const menu::MenuNode& node);

Result<menu::Icon> resolve_icon(const menu_payload::IconValue& value, const ResourceTable& table);

// Parses text into the node's key combination; none clears it.
Status apply_accelerator(menu::MenuNode& node, const std::optional<std::string>& text);

// Is target node itself or anywhere in the tree below it? Compared by
// identity: pages may give several items the same id.
bool tree_holds(const menu::MenuNodePtr& node, const menu::MenuNode& target);

// The tree below root within the bounds of menu/menu_bounds.h, or the
// menu error naming the bound it crosses.
Status check_bounds(const menu::MenuNodePtr& root);

// Builds items from payloads in the calling web view's table. On failure,
// undo() takes out what it added; commit() opens the page channels of the
// items built, each kept on its item by the item's resource.
class ItemBuilder {
 public:
  ItemBuilder(const MenuGroupState& state, ResourceTable& table, const Invocation& invocation)
      : state_(state), table_(table), invocation_(invocation) {}

  Result<menu::MenuNodePtr> build(const menu_payload::ItemPayload& payload);
  Result<std::vector<menu::MenuNodePtr>> build_all(const menu_payload::ItemPayloads& payloads);

  // A new node that is not a standard item; with the shell's action when
  // its id is one of the shell's own items.
  menu::MenuNodePtr item(menu::ItemKind kind, std::string id);
  Result<menu::MenuNodePtr> predefined(const menu_payload::PredefinedValue& value);

  // Adds node to the table; handler, if any, hears it chosen from commit()
  // on. Fails when the table is full.
  Result<ResourceId> hold(const menu::MenuNodePtr& node, std::optional<ChannelId> handler);

  void undo();
  void commit();

 private:
  const MenuGroupState& state_;
  ResourceTable& table_;
  const Invocation& invocation_;
  std::vector<ResourceId> added_;
  std::vector<std::pair<std::shared_ptr<MenuResource>, ChannelId>> handlers_;
};

}  // namespace mervo::bridge
