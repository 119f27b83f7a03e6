/*
 * Turns parsed item payloads into menu nodes and enters each new node in the calling web view's
 * resource table. ItemBuilder remembers the ids and page handlers of what it added, so that a run
 * ends in undo(), which takes those ids out again, or in commit(), which opens the channels. Since
 * no channel is opened before commit(), a build that fails half way leaves only table entries to
 * take back. The free functions find nodes by resource id, write the references that name them and
 * apply icons and accelerators.
 */
#include "bridge/commands/menu_item_builder.h"

#include <algorithm>
#include <unordered_set>

#include "menu/menu_bounds.h"
#include "menu/standard_items.h"

namespace mervo::bridge {

using menu::ItemKind;
using menu::MenuNode;
using menu::MenuNodePtr;
using namespace menu_payload;

Error menu_error(std::string_view detail) { return Error{"menu error: " + std::string(detail)}; }

bool accepts(std::initializer_list<ItemKind> kinds, ItemKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// An id that holds a menu resource of another kind fails exactly like an id that holds none, so
// the kind a page sends has to match the node's own.
Result<MenuNodePtr> lookup(const ResourceTable& table, ResourceId rid, ItemKind kind) {
  auto resource = table.get_as<MenuResource>(rid);
  if (!resource || resource->node->kind() != kind) return invalid_resource_id(rid);
  return resource->node;
}

// The search compares node pointers, not menu ids, so two items sharing an id still get separate
// resources. A resource added here does not pass through hold(), so undo() knows nothing of it.
Result<ResourceId> resource_for(ResourceTable& table, const MenuNodePtr& node) {
  auto held = table.find([&](const Resource& resource) {
    const auto* menu = dynamic_cast<const MenuResource*>(&resource);
    return menu != nullptr && menu->node == node;
  });
  if (held) return *held;
  return table.add(std::make_shared<MenuResource>(node));
}

Result<Json> item_reference(ResourceTable& table, const MenuNodePtr& node) {
  auto rid = resource_for(table, node);
  if (!rid) return rid.error();
  return Json::array({*rid, node->id(), std::string(menu::item_kind_name(node->kind()))});
}

Json menu_reference(ResourceId rid, const MenuNode& node) { return Json::array({rid, node.id()}); }

namespace {

Result<RgbaImage> resolve_image(const ImageValue& value, const ResourceTable& table) {
  if (std::holds_alternative<ImageValue::Path>(value.form)) {
    return Error{"expected RGBA image data, found a file path"};
  }
  if (std::holds_alternative<ImageValue::RawBytes>(value.form)) {
    return Error{"expected RGBA image data, found raw bytes"};
  }
  if (const auto* rid = std::get_if<ResourceId>(&value.form)) {
    auto image = table.get_as<ImageResource>(*rid);
    if (!image) return invalid_resource_id(*rid);
    return image->image;
  }
  // Only the RGBA form is left by now; std::get would throw if one of the returns above were
  // dropped.
  return std::get<RgbaImage>(value.form);
}

}  // namespace

Result<menu::Icon> resolve_icon(const IconValue& value, const ResourceTable& table) {
  if (value.named) return menu::Icon{menu::NamedIcon{*value.named}};
  auto image = resolve_image(value.image, table);
  if (!image) return image.error();
  return menu::Icon{std::move(*image)};
}

// Only an absent text clears the combination; an empty string still goes to the parser. When
// parsing fails the node keeps the combination it had.
Status apply_accelerator(MenuNode& node, const std::optional<std::string>& text) {
  if (!text) {
    node.set_accelerator(std::nullopt);
    return {};
  }
  auto accelerator = menu::parse_accelerator(*text);
  if (!accelerator) return menu_error(accelerator.error().message);
  node.set_accelerator(std::move(*accelerator));
  return {};
}

bool tree_holds(const MenuNodePtr& node, const MenuNode& target) {
  std::vector<MenuNodePtr> pending{node};
  std::unordered_set<const MenuNode*> seen;
  while (!pending.empty()) {
    MenuNodePtr next = std::move(pending.back());
    pending.pop_back();
    if (next.get() == &target) return true;
    // A node reached by a second path is not expanded again, which also ends the walk if the links
    // ever form a loop.
    if (!seen.insert(next.get()).second) continue;
    for (MenuNodePtr& child : next->children()) pending.push_back(std::move(child));
  }
  return false;
}

Status check_bounds(const MenuNodePtr& root) {
  if (Status within = menu::check_menu_bounds(root); !within) return menu_error(within.error().message);
  return {};
}

Result<MenuNodePtr> ItemBuilder::build(const ItemPayload& payload) {
  using Form = ItemPayload::Form;
  // An existing item is returned as it stands and never enters added_, so undo() leaves it in the
  // table. The kind check comes first because kItemKinds leaves out `menu`: a whole menu cannot be
  // placed as an item.
  if (payload.form == Form::existing) {
    if (!accepts(kItemKinds, payload.kind)) return Error{std::string(kUnexpectedKind)};
    return lookup(table_, payload.rid, payload.kind);
  }
  MenuNodePtr node;
  switch (payload.form) {
    case Form::predefined: {
      auto made = predefined(*payload.predefined);
      if (!made) return made.error();
      node = std::move(*made);
      if (payload.text_given) node->set_text(payload.text);
      break;
    }
    case Form::check:
      node = item(ItemKind::check, payload.id.value_or(""));
      break;
    case Form::icon:
      node = item(ItemKind::icon, payload.id.value_or(""));
      break;
    case Form::submenu:
      node = item(ItemKind::submenu, payload.id.value_or(""));
      break;
    case Form::item:
      node = item(ItemKind::menu_item, payload.id.value_or(""));
      break;
    case Form::existing:
      break;
  }
  if (payload.form != Form::predefined) {
    node->set_text(payload.text);
    if (payload.enabled) node->set_enabled(*payload.enabled);
    if (payload.form == Form::check) node->set_checked(payload.checked);
    if (payload.form != Form::submenu) {
      if (Status set = apply_accelerator(*node, payload.accelerator); !set) return set.error();
    }
    if (payload.icon) {
      auto icon = resolve_icon(*payload.icon, table_);
      if (!icon) return icon.error();
      node->set_icon(std::move(*icon));
    }
    // Children enter the table before their parent: a submenu with two new items adds three ids,
    // its own last. If the second child fails, the first stays in the table until undo().
    for (const ItemPayload& child : payload.items) {
      auto built = build(child);
      if (!built) return built.error();
      node->append(std::move(*built));
    }
  }
  if (auto held = hold(node, payload.handler); !held) return held.error();
  return node;
}

Result<std::vector<MenuNodePtr>> ItemBuilder::build_all(const ItemPayloads& payloads) {
  std::vector<MenuNodePtr> nodes;
  for (const ItemPayload& payload : payloads) {
    auto node = build(payload);
    if (!node) return node.error();
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

MenuNodePtr ItemBuilder::item(ItemKind kind, std::string id) {
  MenuNodePtr node = MenuNode::create(kind, std::move(id));
  // The id is asked of the node because the argument has already been moved from.
  if (state_.item_action) node->set_action(state_.item_action(node->id()));
  return node;
}

Result<MenuNodePtr> ItemBuilder::predefined(const PredefinedValue& value) {
  // Works on a copy, since the payload is const and the link opener and the resolved icon still
  // have to be filled in.
  std::optional<menu::AboutRecord> about = value.about;
  if (about) about->open_link = state_.open_link;
  if (about && value.about_icon) {
    auto icon = resolve_image(*value.about_icon, table_);
    if (!icon) return icon.error();
    about->icon = std::move(*icon);
  }
  return menu::make_standard_item(value.item, std::move(about));
}

Result<ResourceId> ItemBuilder::hold(const MenuNodePtr& node, std::optional<ChannelId> handler) {
  auto resource = std::make_shared<MenuResource>(node);
  auto id = table_.add(resource);
  if (!id) return id;
  // Recorded only after the add succeeded, so a full table leaves nothing extra for undo() to
  // take.
  added_.push_back(*id);
  if (handler) handlers_.emplace_back(std::move(resource), *handler);
  return id;
}

void ItemBuilder::undo() {
  for (ResourceId id : added_) table_.take(id);
  added_.clear();
  handlers_.clear();
}

// Each channel moves into the observer kept by the item's resource, and sends the item's id when
// called. Clearing added_ makes a later undo() leave the committed items in place.
void ItemBuilder::commit() {
  for (auto& [resource, handler] : handlers_) {
    resource->observe([channel = invocation_.open_channel(handler)](const MenuNode& item) mutable {
      channel.send(Json(item.id()));
    });
  }
  handlers_.clear();
  added_.clear();
}

}  // namespace mervo::bridge
