#pragma once
// Menu payloads: what a page sends to the menu group, read but not yet
// built. Nothing here touches a table or a menu, so an argument that cannot
// be read changes nothing.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "bridge/resource_table.h"
#include "common/result.h"
#include "menu/menu_model.h"

namespace mervo::bridge {
namespace menu_payload {

using menu::ItemKind;
using menu::PredefinedItem;

// An image as a page names it. Only pixels (and held images) are usable.
struct ImageValue {
  struct Path {};
  struct RawBytes {};
  std::variant<Path, RawBytes, ResourceId, RgbaImage> form;
};

// A named icon (page-facing name) or an image.
struct IconValue {
  std::optional<std::string> named;
  ImageValue image;
};

struct PredefinedValue {
  PredefinedItem item = PredefinedItem::separator;
  std::optional<menu::AboutRecord> about;
  std::optional<ImageValue> about_icon;
};

struct ItemPayload {
  enum class Form { existing, predefined, check, icon, submenu, item };
  Form form = Form::item;
  ResourceId rid = 0;  // existing
  ItemKind kind = ItemKind::menu_item;
  std::optional<ChannelId> handler;
  std::optional<std::string> id;
  std::string text;
  bool text_given = false;  // a standard item keeps its standard label without one
  std::optional<bool> enabled;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<IconValue> icon;
  std::optional<PredefinedValue> predefined;
  std::vector<ItemPayload> items;
};

using ItemPayloads = std::vector<ItemPayload>;

struct NewOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<PredefinedValue> item;
  std::optional<IconValue> icon;
  std::optional<ItemPayloads> items;
};

// Submenus a page may nest inside one another; deeper trees are refused
// before anything recurses over them.
constexpr int kMaxNesting = 32;

// An index into a menu's items; past the end means the end.
struct ItemPosition {
  std::size_t value = 0;
};

// [resource id, item kind]
struct ExistingItem {
  ResourceId rid = 0;
  ItemKind kind = ItemKind::menu_item;
};

struct MenuPosition {
  bool physical = false;
  double x = 0;
  double y = 0;
};

// The readers behind the argument types below; depth counts the submenus
// around value.
Result<ItemKind> read_kind(const Json& value);
Result<IconValue> read_icon(const Json& value);
Result<ItemPayload> read_payload(const Json& value, int depth);
Result<ItemPayloads> read_payloads(const Json& value, int depth);
Result<NewOptions> read_new_options(const Json& value);
Result<MenuPosition> read_position(const Json& value);

}  // namespace menu_payload

template <>
struct ArgumentType<menu::ItemKind> {
  static Result<menu::ItemKind> from_json(const Json& value) { return menu_payload::read_kind(value); }
};
template <>
struct ArgumentType<menu_payload::ItemPayloads> {
  static Result<menu_payload::ItemPayloads> from_json(const Json& value) {
    return menu_payload::read_payloads(value, 0);
  }
};
template <>
struct ArgumentType<menu_payload::NewOptions> {
  static Result<menu_payload::NewOptions> from_json(const Json& value) {
    return menu_payload::read_new_options(value);
  }
};
template <>
struct ArgumentType<menu_payload::IconValue> {
  static Result<menu_payload::IconValue> from_json(const Json& value) {
    return menu_payload::read_icon(value);
  }
};
template <>
struct ArgumentType<menu_payload::ItemPosition> {
  static Result<menu_payload::ItemPosition> from_json(const Json& value) {
    auto number = integer_in_range(value, 0, std::numeric_limits<std::int64_t>::max(), "usize");
    if (!number) return number.error();
    return menu_payload::ItemPosition{static_cast<std::size_t>(*number)};
  }
};
template <>
struct ArgumentType<menu_payload::ExistingItem> {
  static Result<menu_payload::ExistingItem> from_json(const Json& value) {
    auto payload = menu_payload::read_payload(value, 0);
    if (!payload || payload->form != menu_payload::ItemPayload::Form::existing) {
      return invalid_value(value, "[resource id, item kind]");
    }
    return menu_payload::ExistingItem{payload->rid, payload->kind};
  }
};
template <>
struct ArgumentType<menu_payload::MenuPosition> {
  static Result<menu_payload::MenuPosition> from_json(const Json& value) {
    return menu_payload::read_position(value);
  }
};

}  // namespace mervo::bridge
