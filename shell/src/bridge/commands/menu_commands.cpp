#include "bridge/commands/menu_commands.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/commands/image_commands.h"
#include "menu/named_icons.h"
#include "menu/standard_items.h"

namespace mervo::bridge {

using menu::ItemKind;
using menu::MenuNode;
using menu::MenuNodePtr;
using menu::PredefinedItem;

// What a page sends, read but not yet built: nothing here touches a table
// or a menu, so an argument that cannot be read changes nothing.
namespace menu_payload {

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

}  // namespace menu_payload

namespace {

using namespace menu_payload;

constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";
constexpr std::string_view kNoPayloadForm =
    "data did not match any of the menu item forms: [resource id, kind], or an object with `item`, "
    "or `text` with `checked`, `icon` or `items`, or `text` alone";
constexpr std::string_view kNoImageForm =
    "data did not match any of the image forms: a path, a list of bytes, an image resource id, or an "
    "object with `rgba`, `width` and `height`";

Error menu_error(std::string_view detail) { return Error{"menu error: " + std::string(detail)}; }

constexpr std::array<std::pair<std::string_view, PredefinedItem>, 17> kPredefinedNames{{
    {"Separator", PredefinedItem::separator},
    {"Copy", PredefinedItem::copy},
    {"Cut", PredefinedItem::cut},
    {"Paste", PredefinedItem::paste},
    {"SelectAll", PredefinedItem::select_all},
    {"Undo", PredefinedItem::undo},
    {"Redo", PredefinedItem::redo},
    {"Minimize", PredefinedItem::minimize},
    {"Maximize", PredefinedItem::maximize},
    {"Fullscreen", PredefinedItem::fullscreen},
    {"Hide", PredefinedItem::hide},
    {"HideOthers", PredefinedItem::hide_others},
    {"ShowAll", PredefinedItem::show_all},
    {"CloseWindow", PredefinedItem::close_window},
    {"Quit", PredefinedItem::quit},
    {"Services", PredefinedItem::services},
    {"BringAllToFront", PredefinedItem::bring_all_to_front},
}};

bool present(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && !found->is_null();
}

// An optional member of an object: absent and null give nothing; a value of
// the wrong type fails naming the member.
template <typename T, typename Read>
Result<std::optional<T>> member_with(const Json& object, std::string_view key, Read read) {
  if (!present(object, key)) return std::optional<T>{};
  auto value = read(object.at(std::string(key)));
  if (!value) return Error{"`" + std::string(key) + "`: " + value.error().message};
  return std::optional<T>(std::move(*value));
}

template <typename T>
Result<std::optional<T>> member(const Json& object, std::string_view key) {
  return member_with<T>(object, key, [](const Json& value) { return ArgumentType<T>::from_json(value); });
}

Result<ImageValue> read_image(const Json& value) {
  if (value.is_string()) return ImageValue{ImageValue::Path{}};
  if (value.is_array() && ArgumentType<std::vector<std::uint8_t>>::from_json(value).ok()) {
    return ImageValue{ImageValue::RawBytes{}};
  }
  if (auto rid = ArgumentType<ResourceId>::from_json(value)) return ImageValue{*rid};
  if (value.is_object() && present(value, "rgba") && present(value, "width") && present(value, "height")) {
    auto rgba = ArgumentType<std::vector<std::uint8_t>>::from_json(value.at("rgba"));
    auto width = ArgumentType<std::uint32_t>::from_json(value.at("width"));
    auto height = ArgumentType<std::uint32_t>::from_json(value.at("height"));
    if (rgba && width && height) return ImageValue{RgbaImage{std::move(*rgba), *width, *height}};
  }
  return Error{std::string(kNoImageForm)};
}

Result<IconValue> read_icon(const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (menu::freedesktop_icon_name(name)) return IconValue{name, {}};
  }
  auto image = read_image(value);
  if (!image) return image.error();
  return IconValue{std::nullopt, std::move(*image)};
}

Result<menu::AboutRecord> read_about(const Json& value, std::optional<ImageValue>& icon) {
  menu::AboutRecord about;
  if (value.is_null()) return about;
  if (!value.is_object()) return invalid_type(value, "an about record");
  const std::array<std::pair<std::string_view, std::optional<std::string> menu::AboutRecord::*>, 9> texts{{
      {"name", &menu::AboutRecord::name},
      {"version", &menu::AboutRecord::version},
      {"shortVersion", &menu::AboutRecord::short_version},
      {"comments", &menu::AboutRecord::comments},
      {"copyright", &menu::AboutRecord::copyright},
      {"license", &menu::AboutRecord::license},
      {"website", &menu::AboutRecord::website},
      {"websiteLabel", &menu::AboutRecord::website_label},
      {"credits", &menu::AboutRecord::credits},
  }};
  for (const auto& [key, field] : texts) {
    auto text = member<std::string>(value, key);
    if (!text) return text.error();
    about.*field = std::move(*text);
  }
  auto authors = member<std::vector<std::string>>(value, "authors");
  if (!authors) return authors.error();
  if (*authors) about.authors = std::move(**authors);
  auto image = member_with<ImageValue>(value, "icon", read_image);
  if (!image) return image.error();
  icon = std::move(*image);
  return about;
}

Result<PredefinedValue> read_predefined(const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    for (const auto& [known, item] : kPredefinedNames) {
      if (known == name) return PredefinedValue{item, std::nullopt, std::nullopt};
    }
  } else if (value.is_object() && value.size() == 1 && value.contains("About")) {
    PredefinedValue about{PredefinedItem::about, std::nullopt, std::nullopt};
    auto record = read_about(value.at("About"), about.about_icon);
    if (!record) return Error{"`About`: " + record.error().message};
    about.about = std::move(*record);
    return about;
  }
  return invalid_value(value,
                       "a predefined item: Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, "
                       "Minimize, Maximize, Fullscreen, Hide, HideOthers, ShowAll, CloseWindow, Quit, "
                       "Services, BringAllToFront or {\"About\": ...}");
}

Result<ItemKind> read_kind(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a menu item kind");
  if (auto kind = menu::item_kind_from_name(value.get_ref<const std::string&>())) return *kind;
  return invalid_value(value, "one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");
}

Result<ItemPayloads> read_payloads(const Json& value, int depth);

// The members every created item may carry; absent ones stay unset.
Status read_common(const Json& object, ItemPayload& payload) {
  auto handler = member<ChannelId>(object, "handler");
  if (!handler) return handler.error();
  payload.handler = *handler;
  auto id = member<std::string>(object, "id");
  if (!id) return id.error();
  payload.id = std::move(*id);
  auto text = member<std::string>(object, "text");
  if (!text) return text.error();
  payload.text = text->value_or("");
  auto enabled = member<bool>(object, "enabled");
  if (!enabled) return enabled.error();
  payload.enabled = *enabled;
  auto accelerator = member<std::string>(object, "accelerator");
  if (!accelerator) return accelerator.error();
  payload.accelerator = std::move(*accelerator);
  return {};
}

// Forms are tried in order; the first whose required members are present
// is used, and its members must then read.
Result<ItemPayload> read_payload(const Json& value, int depth) {
  using Form = ItemPayload::Form;
  ItemPayload payload;
  if (value.is_array()) {
    payload.form = Form::existing;
    if (value.size() != 2) return invalid_value(value, "[resource id, item kind]");
    auto rid = ArgumentType<ResourceId>::from_json(value[0]);
    if (!rid) return rid.error();
    auto kind = read_kind(value[1]);
    if (!kind) return kind.error();
    payload.rid = *rid;
    payload.kind = *kind;
    return payload;
  }
  if (present(value, "item")) {
    payload.form = Form::predefined;
    auto item = read_predefined(value.at("item"));
    if (!item) return Error{"`item`: " + item.error().message};
    payload.predefined = std::move(*item);
    auto text = member<std::string>(value, "text");
    if (!text) return text.error();
    payload.text_given = text->has_value();
    payload.text = text->value_or("");
    return payload;
  }
  if (!present(value, "text")) return Error{std::string(kNoPayloadForm)};
  if (Status common = read_common(value, payload); !common) return common.error();
  if (present(value, "checked")) {
    payload.form = Form::check;
    auto checked = member<bool>(value, "checked");
    if (!checked) return checked.error();
    payload.checked = **checked;
  } else if (present(value, "icon")) {
    payload.form = Form::icon;
    auto icon = member_with<IconValue>(value, "icon", read_icon);
    if (!icon) return icon.error();
    payload.icon = std::move(*icon);
  } else if (present(value, "items")) {
    payload.form = Form::submenu;
    auto icon = member_with<IconValue>(value, "icon", read_icon);
    if (!icon) return icon.error();
    payload.icon = std::move(*icon);
    auto items = read_payloads(value.at("items"), depth + 1);
    if (!items) return Error{"`items`: " + items.error().message};
    payload.items = std::move(*items);
  } else {
    payload.form = Form::item;
  }
  return payload;
}

Result<ItemPayloads> read_payloads(const Json& value, int depth) {
  if (depth > kMaxNesting) {
    return Error{"submenus nest deeper than " + std::to_string(kMaxNesting) + " levels"};
  }
  if (!value.is_array()) return invalid_type(value, "a sequence");
  ItemPayloads payloads;
  payloads.reserve(value.size());
  for (const Json& element : value) {
    auto payload = read_payload(element, depth);
    if (!payload) return payload.error();
    payloads.push_back(std::move(*payload));
  }
  return payloads;
}

Result<NewOptions> read_new_options(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "the options of a new menu or item");
  NewOptions options;
  auto id = member<std::string>(value, "id");
  if (!id) return id.error();
  options.id = std::move(*id);
  auto text = member<std::string>(value, "text");
  if (!text) return text.error();
  options.text = std::move(*text);
  auto enabled = member<bool>(value, "enabled");
  if (!enabled) return enabled.error();
  options.enabled = *enabled;
  auto checked = member<bool>(value, "checked");
  if (!checked) return checked.error();
  options.checked = *checked;
  auto accelerator = member<std::string>(value, "accelerator");
  if (!accelerator) return accelerator.error();
  options.accelerator = std::move(*accelerator);
  auto item = member_with<PredefinedValue>(value, "item", read_predefined);
  if (!item) return item.error();
  options.item = std::move(*item);
  auto icon = member_with<IconValue>(value, "icon", read_icon);
  if (!icon) return icon.error();
  options.icon = std::move(*icon);
  auto items =
      member_with<ItemPayloads>(value, "items", [](const Json& list) { return read_payloads(list, 0); });
  if (!items) return items.error();
  options.items = std::move(*items);
  return options;
}

Result<MenuPosition> read_position(const Json& value) {
  if (value.is_object() && value.size() == 1) {
    const bool physical = value.contains("Physical");
    if (physical || value.contains("Logical")) {
      const Json& point = value.begin().value();
      if (point.is_object() && point.contains("x") && point.contains("y") && point["x"].is_number() &&
          point["y"].is_number()) {
        return MenuPosition{physical, point["x"].get<double>(), point["y"].get<double>()};
      }
    }
  }
  return invalid_value(value, "a position: {\"Physical\": {\"x\", \"y\"}} or {\"Logical\": {\"x\", \"y\"}}");
}

}  // namespace

template <>
struct ArgumentType<ItemKind> {
  static Result<ItemKind> from_json(const Json& value) { return read_kind(value); }
};
template <>
struct ArgumentType<ItemPayloads> {
  static Result<ItemPayloads> from_json(const Json& value) { return read_payloads(value, 0); }
};
template <>
struct ArgumentType<NewOptions> {
  static Result<NewOptions> from_json(const Json& value) { return read_new_options(value); }
};
template <>
struct ArgumentType<IconValue> {
  static Result<IconValue> from_json(const Json& value) { return read_icon(value); }
};
template <>
struct ArgumentType<ItemPosition> {
  static Result<ItemPosition> from_json(const Json& value) {
    auto number = integer_in_range(value, 0, std::numeric_limits<std::int64_t>::max(), "usize");
    if (!number) return number.error();
    return ItemPosition{static_cast<std::size_t>(*number)};
  }
};
template <>
struct ArgumentType<ExistingItem> {
  static Result<ExistingItem> from_json(const Json& value) {
    auto payload = read_payload(value, 0);
    if (!payload || payload->form != ItemPayload::Form::existing) {
      return invalid_value(value, "[resource id, item kind]");
    }
    return ExistingItem{payload->rid, payload->kind};
  }
};
template <>
struct ArgumentType<MenuPosition> {
  static Result<MenuPosition> from_json(const Json& value) { return read_position(value); }
};

void MenuChannels::set(const std::string& menu_id, Channel channel) {
  std::lock_guard lock(mutex_);
  channels_.insert_or_assign(menu_id, std::move(channel));
}

void MenuChannels::deliver(const std::string& menu_id) {
  std::optional<Channel> channel;
  {
    std::lock_guard lock(mutex_);
    const auto found = channels_.find(menu_id);
    if (found == channels_.end()) return;
    channel = found->second;
  }
  channel->send(Json(menu_id));
}

bool MenuChannels::has(const std::string& menu_id) const {
  std::lock_guard lock(mutex_);
  return channels_.contains(menu_id);
}

namespace {

bool accepts(std::initializer_list<ItemKind> kinds, ItemKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

constexpr std::initializer_list<ItemKind> kItemKinds = {ItemKind::menu_item, ItemKind::predefined,
                                                        ItemKind::submenu, ItemKind::check, ItemKind::icon};
constexpr std::initializer_list<ItemKind> kContainerKinds = {ItemKind::menu, ItemKind::submenu};

Result<MenuNodePtr> lookup(const ResourceTable& table, ResourceId rid, ItemKind kind) {
  auto resource = table.get_as<MenuResource>(rid);
  if (!resource || resource->node->kind() != kind) return invalid_resource_id(rid);
  return resource->node;
}

// The id under which the table holds node; added when it holds it nowhere,
// so that asking again for the same item does not grow the table.
ResourceId resource_for(ResourceTable& table, const MenuNodePtr& node) {
  auto held = table.find([&](const Resource& resource) {
    const auto* menu = dynamic_cast<const MenuResource*>(&resource);
    return menu != nullptr && menu->node == node;
  });
  return held ? *held : table.add(std::make_shared<MenuResource>(node));
}

Json item_reference(ResourceTable& table, const MenuNodePtr& node) {
  return Json::array(
      {resource_for(table, node), node->id(), std::string(menu::item_kind_name(node->kind()))});
}

Json menu_reference(ResourceId rid, const MenuNode& node) { return Json::array({rid, node.id()}); }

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
  return std::get<RgbaImage>(value.form);
}

Result<menu::Icon> resolve_icon(const IconValue& value, const ResourceTable& table) {
  if (value.named) return menu::Icon{menu::NamedIcon{*value.named}};
  auto image = resolve_image(value.image, table);
  if (!image) return image.error();
  return menu::Icon{std::move(*image)};
}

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

// Is target node itself or anywhere in the tree below it? Compared by
// identity: pages may give several items the same id.
bool tree_holds(const MenuNodePtr& node, const MenuNode& target) {
  std::vector<MenuNodePtr> pending{node};
  std::unordered_set<const MenuNode*> seen;
  while (!pending.empty()) {
    MenuNodePtr next = std::move(pending.back());
    pending.pop_back();
    if (next.get() == &target) return true;
    if (!seen.insert(next.get()).second) continue;
    for (MenuNodePtr& child : next->children()) pending.push_back(std::move(child));
  }
  return false;
}

// Levels a menu tree may have on screen; renderers walk trees recursively.
constexpr int kMaxMenuDepth = 64;

// Whether some path below root is longer than kMaxMenuDepth items. Shared
// subtrees are walked again only when reached deeper than before.
bool too_deep(const MenuNodePtr& root) {
  std::vector<std::pair<MenuNodePtr, int>> pending{{root, 0}};
  std::unordered_map<const MenuNode*, int> deepest;
  while (!pending.empty()) {
    auto [node, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > kMaxMenuDepth) return true;
    auto [seen, fresh] = deepest.try_emplace(node.get(), depth);
    if (!fresh) {
      if (seen->second >= depth) continue;
      seen->second = depth;
    }
    for (MenuNodePtr& child : node->children()) pending.emplace_back(std::move(child), depth + 1);
  }
  return false;
}

// Builds items from payloads in the calling web view's table. On failure,
// undo() takes out what it added; commit() registers the channels.
class ItemBuilder {
 public:
  ItemBuilder(ResourceTable& table, const Invocation& invocation) : table_(table), invocation_(invocation) {}

  Result<MenuNodePtr> build(const ItemPayload& payload) {
    using Form = ItemPayload::Form;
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
        node = MenuNode::create(ItemKind::check, payload.id.value_or(""));
        break;
      case Form::icon:
        node = MenuNode::create(ItemKind::icon, payload.id.value_or(""));
        break;
      case Form::submenu:
        node = MenuNode::create(ItemKind::submenu, payload.id.value_or(""));
        break;
      case Form::item:
        node = MenuNode::create(ItemKind::menu_item, payload.id.value_or(""));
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
      for (const ItemPayload& child : payload.items) {
        auto built = build(child);
        if (!built) return built.error();
        node->append(std::move(*built));
      }
    }
    added_.push_back(table_.add(std::make_shared<MenuResource>(node)));
    if (payload.handler) handlers_.emplace_back(node->id(), *payload.handler);
    return node;
  }

  Result<std::vector<MenuNodePtr>> build_all(const ItemPayloads& payloads) {
    std::vector<MenuNodePtr> nodes;
    for (const ItemPayload& payload : payloads) {
      auto node = build(payload);
      if (!node) return node.error();
      nodes.push_back(std::move(*node));
    }
    return nodes;
  }

  Result<MenuNodePtr> predefined(const PredefinedValue& value) {
    std::optional<menu::AboutRecord> about = value.about;
    if (about && value.about_icon) {
      auto icon = resolve_image(*value.about_icon, table_);
      if (!icon) return icon.error();
      about->icon = std::move(*icon);
    }
    return menu::make_standard_item(value.item, std::move(about));
  }

  void undo() {
    for (ResourceId id : added_) table_.take(id);
    added_.clear();
  }

  void commit(MenuChannels& channels) {
    for (const auto& [menu_id, channel] : handlers_) channels.set(menu_id, invocation_.open_channel(channel));
    handlers_.clear();
  }

 private:
  ResourceTable& table_;
  const Invocation& invocation_;
  std::vector<ResourceId> added_;
  std::vector<std::pair<std::string, ChannelId>> handlers_;
};

struct Target {
  std::shared_ptr<ResourceTable> table;
  MenuNodePtr node;
};

// The `rid` and `kind` arguments, the kind checked against what the
// command accepts before the lookup.
Result<Target> read_target(MenuGroupState& state, Invocation& invocation,
                           std::initializer_list<ItemKind> accepted) {
  const Arguments arguments = invocation.arguments();
  auto rid = arguments.required<ResourceId>("rid");
  if (!rid) return rid.error();
  auto kind = arguments.required<ItemKind>("kind");
  if (!kind) return kind.error();
  if (!accepts(accepted, *kind)) return Error{std::string(kUnexpectedKind)};
  auto table = caller_table(*state.resources, invocation);
  auto node = lookup(*table, *rid, *kind);
  if (!node) return node.error();
  return Target{std::move(table), std::move(*node)};
}

// Commands whose target has one fixed kind and no `kind` argument.
Result<Target> read_target_of(MenuGroupState& state, Invocation& invocation, ItemKind kind) {
  auto rid = invocation.arguments().required<ResourceId>("rid");
  if (!rid) return rid.error();
  auto table = caller_table(*state.resources, invocation);
  auto node = lookup(*table, *rid, kind);
  if (!node) return node.error();
  return Target{std::move(table), std::move(*node)};
}

void menus_changed(Invocation& invocation) {
  if (platform::Backend* backend = invocation.backend()) backend->menus_changed();
}

using Body = std::function<Result<Json>(MenuGroupState&, Invocation&)>;

CommandBody command(std::shared_ptr<MenuGroupState> state, Body body) {
  return [state = std::move(state), body = std::move(body)](Invocation& invocation) {
    return to_reply(body(*state, invocation));
  };
}

// Puts items into a menu and answers the index of the first one.
using Placement = std::function<std::size_t(MenuNode&, std::vector<MenuNodePtr>, std::size_t position)>;

// append, prepend and insert: the items are built first and go in only
// when all of them could be built; none may hold the menu itself, and
// neither the menu nor the application menu may grow too deep.
Body add_items(Placement place, bool with_position) {
  return [place = std::move(place), with_position](MenuGroupState& state,
                                                   Invocation& invocation) -> Result<Json> {
    auto target = read_target(state, invocation, kContainerKinds);
    if (!target) return target.error();
    auto payloads = invocation.arguments().required<ItemPayloads>("items");
    if (!payloads) return payloads.error();
    std::size_t position = 0;
    if (with_position) {
      auto read = invocation.arguments().required<ItemPosition>("position");
      if (!read) return read.error();
      position = read->value;
    }
    ItemBuilder builder(*target->table, invocation);
    auto items = builder.build_all(*payloads);
    if (items) {
      for (const MenuNodePtr& item : *items) {
        if (tree_holds(item, *target->node)) {
          items = menu_error("a menu cannot hold itself");
          break;
        }
      }
    }
    if (!items) {
      builder.undo();
      return items.error();
    }
    const std::size_t count = items->size();
    const std::size_t first = place(*target->node, std::move(*items), position);
    MenuNodePtr app_menu = invocation.backend() ? invocation.backend()->application_menu() : nullptr;
    if (too_deep(target->node) || (app_menu && too_deep(app_menu))) {
      for (std::size_t i = 0; i < count; ++i) target->node->remove_at(first);
      builder.undo();
      return menu_error("menus may nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
    }
    builder.commit(*state.channels);
    menus_changed(invocation);
    return Json(nullptr);
  };
}

Result<Json> new_resource(MenuGroupState& state, Invocation& invocation) {
  const Arguments arguments = invocation.arguments();
  auto kind = arguments.required<ItemKind>("kind");
  if (!kind) return kind.error();
  auto read_options = arguments.optional<NewOptions>("options");
  if (!read_options) return read_options.error();
  NewOptions options = std::move(*read_options).value_or(NewOptions{});
  auto handler = arguments.optional<ChannelId>("handler");
  if (!handler) return handler.error();

  auto table = caller_table(*state.resources, invocation);
  ItemBuilder builder(*table, invocation);
  MenuNodePtr node;
  if (*kind == ItemKind::predefined) {
    if (!options.item) return menu_error("a Predefined item needs `item` in its options");
    auto made = builder.predefined(*options.item);
    if (!made) return made.error();
    node = std::move(*made);
    if (options.text) node->set_text(*options.text);
  } else {
    node = MenuNode::create(*kind, options.id.value_or(""));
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
    }
  }
  builder.commit(*state.channels);
  if (*handler) state.channels->set(node->id(), invocation.open_channel(**handler));
  const ResourceId rid = table->add(std::make_shared<MenuResource>(node));
  return menu_reference(rid, *node);
}

// The window named by the `window` argument, or the calling one.
Result<platform::WindowHandle> read_window(Invocation& invocation) {
  auto label = invocation.arguments().optional<std::string>("window");
  if (!label) return label.error();
  const std::string& name = *label ? **label : invocation.call().window_label;
  platform::Backend* backend = invocation.backend();
  std::optional<platform::WindowHandle> window;
  if (backend != nullptr) window = backend->find_window(name);
  if (!window) return Error{"window not found"};
  return std::move(*window);
}

Result<Json> popup(MenuGroupState& state, Invocation& invocation) {
  auto target = read_target(state, invocation, kContainerKinds);
  if (!target) return target.error();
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
      if (*factor > 0) scale = *factor;
    }
    position = platform::LogicalPosition{(*at)->x / scale, (*at)->y / scale};
  }
  Status shown = invocation.backend()->popup_menu((*window)->label(), target->node, position);
  if (!shown) return shown.error();
  return Json(nullptr);
}

Result<Json> set_as_app_menu(MenuGroupState& state, Invocation& invocation) {
  auto target = read_target_of(state, invocation, ItemKind::menu);
  if (!target) return target.error();
  platform::Backend* backend = invocation.backend();
  if (backend == nullptr) return platform::Window::unsupported_error();
  auto previous = backend->set_application_menu(target->node);
  if (!previous) return previous.error();
  if (!*previous) return Json(nullptr);
  return menu_reference(resource_for(*target->table, *previous), **previous);
}

Result<Json> set_as_window_menu(MenuGroupState& state, Invocation& invocation) {
  auto target = read_target_of(state, invocation, ItemKind::menu);
  if (!target) return target.error();
  auto window = read_window(invocation);
  if (!window) return window.error();
  MenuNodePtr previous;
  {
    std::lock_guard lock(state.window_menus_mutex);
    MenuNodePtr& slot = state.window_menus[(*window)->label()];
    previous = std::exchange(slot, target->node);
  }
  if (!previous) return Json(nullptr);
  return menu_reference(resource_for(*target->table, previous), *previous);
}

}  // namespace

void add_menu_commands(Plugin& plugin, std::shared_ptr<MenuGroupState> state) {
  constexpr Execution sync = Execution::sync;
  constexpr Execution async = Execution::async;
  plugin.add("new", sync, command(state, new_resource))
      .add("create_default", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     MenuNodePtr menu = menu::make_default_application_menu(state.app_name);
                     auto table = caller_table(*state.resources, invocation);
                     return menu_reference(table->add(std::make_shared<MenuResource>(menu)), *menu);
                   }))
      .add("append", sync,
           command(state, add_items(
                              [](MenuNode& menu, std::vector<MenuNodePtr> items, std::size_t) {
                                const std::size_t first = menu.children().size();
                                for (MenuNodePtr& item : items) menu.append(std::move(item));
                                return first;
                              },
                              false)))
      .add("prepend", sync,
           command(state, add_items(
                              [](MenuNode& menu, std::vector<MenuNodePtr> items, std::size_t) {
                                for (auto item = items.rbegin(); item != items.rend(); ++item)
                                  menu.prepend(*item);
                                return std::size_t{0};
                              },
                              false)))
      .add("insert", sync,
           command(state, add_items(
                              [](MenuNode& menu, std::vector<MenuNodePtr> items, std::size_t position) {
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
                     if (!removed) return Json(nullptr);
                     menus_changed(invocation);
                     return item_reference(*target->table, removed);
                   }))
      .add("items", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
                     auto target = read_target(state, invocation, kContainerKinds);
                     if (!target) return target.error();
                     Json references = Json::array();
                     for (const MenuNodePtr& item : target->node->children()) {
                       references.push_back(item_reference(*target->table, item));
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
                     target->node->set_text(std::move(*text));
                     menus_changed(invocation);
                     return Json(nullptr);
                   }))
      .add("is_enabled", sync,
           command(state,
                   [](MenuGroupState& state, Invocation& invocation) -> Result<Json> {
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
                     if (!*icon) {
                       target->node->set_icon(std::nullopt);
                     } else {
                       auto resolved = resolve_icon(**icon, *target->table);
                       if (!resolved) return resolved.error();
                       target->node->set_icon(std::move(*resolved));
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
             auto target = read_target_of(state, invocation, ItemKind::submenu);
             if (!target) return target.error();
             return Json(nullptr);
           }));
}

}  // namespace mervo::bridge
