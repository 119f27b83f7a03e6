/*
 * Reads the JSON that pages send for menus and their items into plain payload structs, without
 * building nodes or looking up resource ids. Optional members pass through member_with, which
 * treats null as absent and puts the member's name before a failure. A submenu's items go from
 * read_payload to read_payloads and back, with a depth that bounds the recursion. Failures gather
 * their names on the way out, so a bad id inside a submenu reads "`items`: `id`: ..." to the
 * caller.
 */
#include "bridge/commands/menu_payload.h"

#include <array>
#include <utility>

#include "menu/named_icons.h"

namespace mervo::bridge::menu_payload {
namespace {

constexpr std::string_view kNoPayloadForm =
    "data did not match any of the menu item forms: [resource id, kind], or an object with `item`, "
    "or `text` with `checked`, `icon` or `items`, or `text` alone";
constexpr std::string_view kNoImageForm =
    "data did not match any of the image forms: a path, a list of bytes, an image resource id, or an "
    "object with `rgba`, `width` and `height`";

// Names match exactly, case included. About is not listed because it comes as an object with a
// record, which read_predefined handles apart. The size is written out, so a further row does not
// compile until it is raised.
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

// Null counts as absent, and a value that is no object has no members. The value itself does not
// matter: `checked` set to false is present and still makes a check item.
bool present(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && !found->is_null();
}

// An optional member of an object: absent and null give nothing; a value of
// the wrong type fails naming the member.
template <typename T, typename Read>
Result<std::optional<T>> member_with(const Json& object, std::string_view key, Read read) {
  // The outer Result says whether reading failed, the inner optional whether the member was there.
  // Callers test the first before they use the second.
  if (!present(object, key)) return std::optional<T>{};
  auto value = read(object.at(std::string(key)));
  if (!value) return Error{"`" + std::string(key) + "`: " + value.error().message};
  return std::optional<T>(std::move(*value));
}

template <typename T>
Result<std::optional<T>> member(const Json& object, std::string_view key) {
  return member_with<T>(object, key, [](const Json& value) { return ArgumentType<T>::from_json(value); });
}

// Tries the forms in turn: string, list of bytes, resource id, then object. A list with an element
// that is no byte matches none of them and ends in the general failure, as does an object whose
// `rgba`, `width` or `height` has the wrong type. For a path or raw bytes only the form is kept,
// not the content, because resolve_image in the item builder answers both with an error.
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

}  // namespace

Result<IconValue> read_icon(const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    // A known icon name wins over a path. Any other string falls through to read_image and becomes
    // a path, so a misspelt name is not refused here but later, when the icon is resolved.
    if (menu::freedesktop_icon_name(name)) return IconValue{name, {}};
  }
  auto image = read_image(value);
  if (!image) return image.error();
  return IconValue{std::nullopt, std::move(*image)};
}

namespace {

// The icon comes back through its own parameter because it may be a resource id, which needs a
// table to resolve; ItemBuilder::predefined puts the image into the record. Null gives an empty
// record, so {"About": null} still makes an About item.
Result<menu::AboutRecord> read_about(const Json& value, std::optional<ImageValue>& icon) {
  menu::AboutRecord about;
  if (value.is_null()) return about;
  if (!value.is_object()) return invalid_type(value, "an about record");
  // Pairs each JSON key with the record field it fills, so that one loop reads all the plain
  // texts. `authors` is a list and is read separately below.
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
  // The first star opens the Result, the second the optional; without authors the record keeps its
  // default.
  if (*authors) about.authors = std::move(**authors);
  auto image = member_with<ImageValue>(value, "icon", read_image);
  if (!image) return image.error();
  icon = std::move(*image);
  return about;
}

// Takes a name from the table or an object whose single member is `About`. The bare string "About"
// is refused, and so is an object with any member beside it.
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

}  // namespace

// Checks only that the name is a kind. Whether that kind may stand as an item is decided in
// ItemBuilder::build.
Result<ItemKind> read_kind(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a menu item kind");
  if (auto kind = menu::item_kind_from_name(value.get_ref<const std::string&>())) return *kind;
  return invalid_value(value, "one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");
}

namespace {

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

}  // namespace

// Forms are tried in order; the first whose required members are present
// is used, and its members must then read.
Result<ItemPayload> read_payload(const Json& value, int depth) {
  using Form = ItemPayload::Form;
  ItemPayload payload;
  // An array refers to an item the page already holds, such as [7, "Check"]. Id and kind are only
  // read here; the builder checks that they belong together.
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
  // `item` is tried before `text`, because a predefined item may carry both. Other members, such
  // as `id` or `handler`, are not read for it.
  if (present(value, "item")) {
    payload.form = Form::predefined;
    auto item = read_predefined(value.at("item"));
    if (!item) return Error{"`item`: " + item.error().message};
    payload.predefined = std::move(*item);
    auto text = member<std::string>(value, "text");
    if (!text) return text.error();
    // Keeps an empty text apart from none: the builder replaces the item's own text only when one
    // was given.
    payload.text_given = text->has_value();
    payload.text = text->value_or("");
    return payload;
  }
  // Values that are neither array nor object end here too, since present() finds no members in
  // them. An empty string passes as a text; null does not.
  if (!present(value, "text")) return Error{std::string(kNoPayloadForm)};
  if (Status common = read_common(value, payload); !common) return common.error();
  // The first member present decides the form, so {"text": "A", "checked": false, "items": []} is
  // a check item and its `items` are never read.
  if (present(value, "checked")) {
    payload.form = Form::check;
    auto checked = member<bool>(value, "checked");
    if (!checked) return checked.error();
    // present() has already ruled out an absent or null value, so the inner optional holds one.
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

// The outermost list of a new menu is read at depth 0 and each submenu adds one, so its items are
// at depth 1. A list at depth kMaxNesting is still read; one level further fails before any
// element is looked at. This also bounds the recursion in ItemBuilder::build, which follows the
// same tree.
Result<ItemPayloads> read_payloads(const Json& value, int depth) {
  if (depth > kMaxNesting) {
    return Error{"submenus nest deeper than " + std::to_string(kMaxNesting) + " levels"};
  }
  if (!value.is_array()) return invalid_type(value, "a sequence");
  ItemPayloads payloads;
  payloads.reserve(value.size());
  for (const Json& element : value) {
    auto payload = read_payload(element, depth);
    // One bad element fails the whole list, and the message does not tell its position.
    if (!payload) return payload.error();
    payloads.push_back(std::move(*payload));
  }
  return payloads;
}

// Unlike read_payload, this picks no form: every member is optional, and all are read whatever is
// being made. A wrong type therefore fails even in a member the new item has no use for, and
// absent members stay unset rather than taking defaults.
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
  // The lambda starts the nesting count at 0. An empty list is kept as a list without items, while
  // null or no `items` leaves the option unset.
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
      // With exactly one member in the object, begin() must be the `Physical` or `Logical` one
      // just found.
      const Json& point = value.begin().value();
      // The contains() checks have to come before the indexing, because operator[] on a const
      // value requires the key to exist. Whole and fractional numbers both pass: {"Logical": {"x":
      // 10, "y": 20.5}} gives physical false, 10.0 and 20.5.
      if (point.is_object() && point.contains("x") && point.contains("y") && point["x"].is_number() &&
          point["y"].is_number()) {
        return MenuPosition{physical, point["x"].get<double>(), point["y"].get<double>()};
      }
    }
  }
  return invalid_value(value, "a position: {\"Physical\": {\"x\", \"y\"}} or {\"Logical\": {\"x\", \"y\"}}");
}

}  // namespace mervo::bridge::menu_payload
