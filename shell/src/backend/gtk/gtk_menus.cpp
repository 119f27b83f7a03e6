// Native menus: menu trees (menu/menu_model.h) rendered as GTK menus, the
// application menu opened from the window's menu button or F10, its key
// combinations taken ahead of the page, context menus, and the About
// dialog. A chosen item is activated with the window shell as its host
// (gtk_menu_host.cpp); what items do lives with the items.
//
// The window has no menu bar: the application menu opens as a menu whose
// entries are its submenus, so it covers the page only while it is open.
// Menus are built from the tree each time they open; while one is open,
// menus_changed() updates its items in place.

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "backend/gtk/gtk_internal.h"
#include "menu/key_matching.h"
#include "menu/menu_bounds.h"
#include "menu/named_icons.h"
#include "menu/standard_items.h"

namespace mervo::platform::gtk {

using menu::Accelerator;
using menu::ItemKind;
using menu::MenuNode;
using menu::MenuNodePtr;
using menu::PredefinedItem;

// A menu on screen and the items it shows, for updates in place.
struct ShownMenu {
  // The widget pointers are borrowed from the menu's widget tree and are valid only while that
  // tree lives; the node is shared.
  struct Item {
    GtkWidget* item = nullptr;
    GtkWidget* label = nullptr;      // a GtkAccelLabel
    GtkWidget* icon_slot = nullptr;  // a box holding the icon, if any
    MenuNodePtr node;
  };
  // Taken with g_object_ref_sink in show_menu and given up by the cleanup that its "deactivate"
  // handler posts.
  GtkWidget* menu = nullptr;  // the top GtkMenu, owned
  // One flat list for the top menu and all its submenus, each parent before its children.
  // Separators are not in it. Its size is what render_menu holds against kMaxMenuEntries.
  std::vector<Item> items;
  // Weak, so that an open menu does not keep the state of a closed window alive. Each item's
  // ItemActivation gets a copy.
  std::weak_ptr<WindowState> target;
};

namespace {

constexpr int kMenuIconSize = 16;
// Leaves out the lock modifiers: with Num Lock or Caps Lock on, a plain F10 must still count as
// unmodified.
constexpr GdkModifierType kCombinationModifiers =
    static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);

struct KeyCombination {
  guint keyval = 0;  // lower case
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

struct NamedKey {
  std::string_view name;
  guint keyval;
};

constexpr NamedKey kNamedKeys[] = {
    {"Space", GDK_KEY_space},
    {"Tab", GDK_KEY_Tab},
    {"Enter", GDK_KEY_Return},
    {"Backspace", GDK_KEY_BackSpace},
    {"Delete", GDK_KEY_Delete},
    {"Insert", GDK_KEY_Insert},
    {"Escape", GDK_KEY_Escape},
    {"Up", GDK_KEY_Up},
    {"Down", GDK_KEY_Down},
    {"Left", GDK_KEY_Left},
    {"Right", GDK_KEY_Right},
    {"Home", GDK_KEY_Home},
    {"End", GDK_KEY_End},
    {"PageUp", GDK_KEY_Page_Up},
    {"PageDown", GDK_KEY_Page_Down},
};

// The keyval and modifiers that GTK shows for a key combination.
std::optional<KeyCombination> key_combination(const Accelerator& accelerator) {
  const std::string& key = accelerator.key;
  guint keyval = 0;
  if (key.size() == 1) {
    // "S" becomes the keyval of "s"; whether Shift belongs to the combination is told by the
    // modifier bits alone.
    keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key[0])));
  } else if (key.size() >= 2 && key[0] == 'F' && std::all_of(key.begin() + 1, key.end(), ::isdigit)) {
    // The function keys' keyvals are consecutive, so "F12" gives GDK_KEY_F1 + 11. "F0" and "F36"
    // leave keyval at 0 and end as no combination.
    const int number = std::stoi(key.substr(1));
    if (number >= 1 && number <= 35) keyval = GDK_KEY_F1 + static_cast<guint>(number - 1);
  } else {
    for (const NamedKey& named : kNamedKeys) {
      if (named.name == key) keyval = named.keyval;
    }
  }
  // Without a combination update_item still shows the item, only with no keys beside its label.
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return std::nullopt;
  int modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  return KeyCombination{keyval, static_cast<GdkModifierType>(modifiers)};
}

// --- Key combinations ---

// The key's symbol in Accelerator's names, or empty when it has none there.
std::string key_name(guint keyval) {
  // The way back from key_combination, over the same table. Lowering first makes "a" and "A" one
  // key, so Caps Lock and Shift do not change the name.
  keyval = gdk_keyval_to_lower(keyval);
  // The keyvals of printable ASCII are their characters.
  if (keyval > 0x20 && keyval < 0x7f) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<int>(keyval))));
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.keyval == keyval) return std::string(named.name);
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) return "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  return {};
}

}  // namespace

menu::KeyPress key_press_of(const GdkEventKey& key) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(key.window));
  GdkModifierType state = static_cast<GdkModifierType>(key.state);
  // The Super key may be reported only as a plain modifier such as Mod4; this adds the matching
  // GDK_SUPER_MASK, without which the test for super below would miss it.
  gdk_keymap_add_virtual_modifiers(keymap, &state);
  menu::KeyPress press{
      .control = (state & GDK_CONTROL_MASK) != 0,
      .shift = (state & GDK_SHIFT_MASK) != 0,
      .alt = (state & GDK_MOD1_MASK) != 0,
      .super = (state & GDK_SUPER_MASK) != 0,
      .key = key_name(key.keyval),
  };
  // Layouts without Latin letters, and shifted digits: the key's unshifted
  // symbol in the first layout.
  guint base = 0;
  // Translated with no modifiers and in group 0. On a US layout Shift+1 has the key "!" and the
  // base key "1"; Shift+Tab usually arrives as ISO_Left_Tab, which has no name here, and gets its
  // "Tab" this way. If the translation fails, base_key is left unset.
  if (gdk_keymap_translate_keyboard_state(keymap, key.hardware_keycode, static_cast<GdkModifierType>(0), 0,
                                          &base, nullptr, nullptr, nullptr)) {
    press.base_key = key_name(base);
  }
  return press;
}

namespace {

// --- Rendering ---

GtkWidget* icon_image(const menu::Icon& icon) {
  if (const auto* named = std::get_if<menu::NamedIcon>(&icon)) {
    auto theme_name = menu::freedesktop_icon_name(named->name);
    // Null means no picture: update_item then leaves the icon slot empty.
    if (!theme_name) return nullptr;
    return gtk_image_new_from_icon_name(std::string(*theme_name).c_str(), GTK_ICON_SIZE_MENU);
  }
  GdkPixbuf* pixels = pixbuf_from_rgba(std::get<RgbaImage>(icon));
  if (!pixels) return nullptr;
  const int width = gdk_pixbuf_get_width(pixels);
  const int height = gdk_pixbuf_get_height(pixels);
  // Only larger images are scaled, by their longer side, so the proportions stay: 64x32 has the
  // scale 0.25 and becomes 16x8. A 100x2 image would come out 16x0, which GdkPixbuf does not
  // accept, hence the lower bound of 1 for each side.
  if (width > kMenuIconSize || height > kMenuIconSize) {
    const double scale = static_cast<double>(kMenuIconSize) / std::max(width, height);
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(pixels, std::max(1, static_cast<int>(width * scale)),
                                std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR);
    g_object_unref(pixels);
    pixels = scaled;
  }
  GtkWidget* image = gtk_image_new_from_pixbuf(pixels);
  // The image widget holds its own reference to the pixels.
  g_object_unref(pixels);
  return image;
}

// Shows the node's current label, key combination and icon in the item.
void update_item(ShownMenu::Item& shown) {
  // Used both when an item is first rendered and when an open menu is refreshed, so each property
  // is set to its current value, including back to none.
  const MenuNode& node = *shown.node;
  gtk_label_set_text(GTK_LABEL(shown.label), menu::shown_label(node).c_str());
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  if (auto accelerator = menu::shown_accelerator(node)) {
    if (auto combination = key_combination(*accelerator)) {
      keyval = combination->keyval;
      modifiers = combination->modifiers;
    }
  }
  // This only displays the keys; take_menu_key is what acts on them. Called with keyval 0 as well,
  // which removes a combination shown earlier.
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(shown.label), keyval, modifiers);
  if (node.kind() != ItemKind::predefined) gtk_widget_set_sensitive(shown.item, node.enabled());
  if (node.kind() == ItemKind::check) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(shown.item), node.checked());
  }
  if (shown.icon_slot) {
    // The returned list is a copy, so destroying the children while walking it is fine;
    // g_list_free then frees the list alone. The old icon goes even when the node no longer has
    // one.
    GList* old = gtk_container_get_children(GTK_CONTAINER(shown.icon_slot));
    for (GList* entry = old; entry; entry = entry->next) gtk_widget_destroy(GTK_WIDGET(entry->data));
    g_list_free(old);
    if (auto icon = node.icon()) {
      if (GtkWidget* image = icon_image(*icon)) {
        gtk_container_add(GTK_CONTAINER(shown.icon_slot), image);
        gtk_widget_show(image);
      }
    }
  }
}

// What an item needs when chosen. The signal connection owns it and deletes it when the item is
// destroyed, so the menu must live until the chosen item has run.
struct ItemActivation {
  GtkBackend* backend;
  MenuNodePtr node;
  std::weak_ptr<WindowState> target;
};

void on_item_activated(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<ItemActivation*>(data);
  // Null when the window has gone since the menu opened. The node is activated all the same: items
  // that need a window do nothing, those for the whole application still work.
  auto target = activation->target.lock();
  activation->backend->activate_menu_node(activation->node, target);
}

// Declared ahead because render_item and render_menu call each other, one level deeper for each
// submenu.
GtkWidget* render_menu(GtkBackend& backend, const MenuNodePtr& menu, ShownMenu& shown, std::size_t depth);

// The item for node, or null when it is not shown here. A submenu at depth
// is shown depth levels below the top menu.
GtkWidget* render_item(GtkBackend& backend, const MenuNodePtr& node, ShownMenu& shown, std::size_t depth) {
  const ItemKind kind = node->kind();
  std::optional<PredefinedItem> predefined = node->predefined();
  if (kind == ItemKind::predefined) {
    if (!predefined || !menu::shown_on_this_desktop(*predefined)) return nullptr;
    // Returned before anything is added to shown.items: a separator has nothing to refresh.
    // render_menu decides whether it stays.
    if (*predefined == PredefinedItem::separator) return gtk_separator_menu_item_new();
  }
  GtkWidget* item = kind == ItemKind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* icon_slot = nullptr;
  // The slot is made even when the node has no icon now, so that a refresh can put one in while
  // the menu is open.
  if (kind == ItemKind::icon || kind == ItemKind::submenu) {
    icon_slot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(row), icon_slot, FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), row);
  gtk_widget_show_all(row);

  ShownMenu::Item shown_item{item, label, icon_slot, node};
  // Must come before "activate" is connected below: making a check item active emits that signal,
  // and drawing a checked item would then run it as if it had been chosen.
  update_item(shown_item);
  // Added before its submenu is rendered, so the parent counts towards the entry limit that the
  // submenu is held to.
  shown.items.push_back(shown_item);

  if (kind == ItemKind::menu || kind == ItemKind::submenu) {
    // Trees are checked before they are shown; the bounds stop rendering
    // too, should a tree grow past them while it is drawn.
    if (depth < menu::kMaxMenuDepth) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), render_menu(backend, node, shown, depth + 1));
    }
  } else {
    // Only items that open no submenu are activated. The weak target is copied here, so
    // shown.target has to be set before rendering starts.
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_item_activated), new ItemActivation{&backend, node, shown.target},
        [](gpointer data, GClosure*) { delete static_cast<ItemActivation*>(data); },
        static_cast<GConnectFlags>(0));
  }
  return item;
}

// A GtkMenu with the children of menu. No separator comes first, last or
// next to another (items hidden on Linux may leave them so).
GtkWidget* render_menu(GtkBackend& backend, const MenuNodePtr& menu, ShownMenu& shown, std::size_t depth) {
  GtkWidget* gtk_menu = gtk_menu_new();
  gtk_menu_set_reserve_toggle_size(GTK_MENU(gtk_menu), TRUE);
  // A separator is held back until an item follows it. Of separator, A, separator, separator, B,
  // separator, the first is dropped as nothing precedes it, the second waits and goes in just
  // before B, the third is dropped because one is waiting, and the last is dropped after the loop:
  // A, separator, B.
  GtkWidget* pending_separator = nullptr;
  bool any_item = false;
  for (const MenuNodePtr& child : menu->children()) {
    // The count runs over the whole tree, not this menu alone; at the limit the remaining children
    // are left out.
    if (shown.items.size() >= menu::kMaxMenuEntries) break;
    GtkWidget* item = render_item(backend, child, shown, depth);
    if (!item) continue;
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      if (pending_separator || !any_item) {
        // A new widget has only a floating reference. Sinking and then dropping it frees a
        // separator that no menu took.
        g_object_ref_sink(item);
        g_object_unref(item);
      } else {
        pending_separator = item;
      }
      continue;
    }
    if (pending_separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), pending_separator);
      gtk_widget_show(pending_separator);
      pending_separator = nullptr;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), item);
    gtk_widget_show(item);
    any_item = true;
  }
  if (pending_separator) {
    g_object_ref_sink(pending_separator);
    g_object_unref(pending_separator);
  }
  // Still floating: a submenu is taken over by its item, the top menu by show_menu.
  return gtk_menu;
}

// Without an event that asked for the menu (a page's call), GTK needs one
// to know which pointer and keyboard the menu takes.
GdkEvent* made_up_trigger(GdkWindow* over) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // The event owns a reference to its window, which gdk_event_free drops, so one is added here.
  event->button.window = GDK_WINDOW(g_object_ref(over));
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_SECONDARY;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(over));
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  return event;
}

gboolean on_window_key_pressed(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  return state->backend->take_menu_key(*state, *key) ? TRUE : FALSE;
}

void on_menu_button_clicked(GtkButton* button, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // A copy that is freed below, or null when no event is being handled; show_menu then makes up
  // its own.
  GdkEvent* trigger = gtk_get_current_event();
  state->backend->open_application_menu(*state, GTK_WIDGET(button), trigger, false);
  if (trigger) gdk_event_free(trigger);
}

}  // namespace

void connect_window_menus(const std::shared_ptr<WindowState>& state, GtkWidget* controls) {
  gtk_widget_add_events(state->window, GDK_KEY_PRESS_MASK);
  // Ahead of the toolkit's own handling, which hands keys to the web view.
  g_signal_connect(state->window, "key-press-event", G_CALLBACK(on_window_key_pressed), state.get());
  // A window without controls gets no button, but its key combinations and F10 work; the menu then
  // opens in the window's corner.
  if (!controls) return;
  GtkWidget* button = gtk_button_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "menu");
  gtk_widget_set_tooltip_text(button, "Menu (F10)");
  // A click on the button leaves the keyboard focus where it was, in the page for instance.
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", G_CALLBACK(on_menu_button_clicked), state.get());
  gtk_box_pack_start(GTK_BOX(controls), button, FALSE, FALSE, 0);
  // Keeps a later gtk_widget_show_all on the window from revealing the button when there is no
  // application menu. Its visibility is set explicitly, here and in update_menu_buttons.
  gtk_widget_set_no_show_all(button, TRUE);
  state->menu_button = button;
  gtk_widget_set_visible(button, state->backend->application_menu() != nullptr);
}

Result<MenuNodePtr> GtkBackend::set_application_menu(MenuNodePtr menu) {
  MenuNodePtr previous;
  {
    std::lock_guard lock(menu_mutex_);
    // Only the swap is under the lock. A null menu is allowed and hides the buttons; the previous
    // one goes back to the caller.
    previous = std::exchange(application_menu_, std::move(menu));
  }
  // Widgets are touched on the UI thread only; from another thread the update is posted, unless
  // the loop has ended.
  if (on_ui_thread()) {
    update_menu_buttons();
  } else if (!loop_ended()) {
    post_to_ui([this] { update_menu_buttons(); });
  }
  return previous;
}

MenuNodePtr GtkBackend::application_menu() {
  std::lock_guard lock(menu_mutex_);
  // Returns a shared pointer, so a tree being shown or searched stays alive when another thread
  // replaces the menu.
  return application_menu_;
}

void GtkBackend::update_menu_buttons() {
  const bool has_menu = application_menu() != nullptr;
  for (const auto& state : window_states()) {
    if (state->menu_button && !state->destroyed) gtk_widget_set_visible(state->menu_button, has_menu);
  }
}

void GtkBackend::menus_changed() {
  // Many changes in a row lead to one refresh: while one is queued, further calls return at once.
  if (menu_refresh_pending_.exchange(true)) return;
  post_to_ui([this] {
    // Cleared before the refresh, not after: a change that comes during it then queues another
    // instead of being lost.
    menu_refresh_pending_ = false;
    refresh_shown_menus();
  });
}

void GtkBackend::refresh_shown_menus() {
  for (const auto& shown : shown_menus_) {
    for (ShownMenu::Item& item : shown->items) update_item(item);
  }
}

void GtkBackend::show_menu(const MenuNodePtr& menu, const std::shared_ptr<WindowState>& target,
                           GdkWindow* over, const GdkRectangle& rect, GdkGravity rect_anchor,
                           const GdkEvent* trigger, bool from_keyboard) {
  auto shown = std::make_shared<ShownMenu>();
  // Set before render_menu, which copies it into the activation of each item.
  shown->target = target;
  shown->menu = render_menu(*this, menu, *shown, 0);
  g_object_ref_sink(shown->menu);
  if (target && target->window) {
    gtk_menu_attach_to_widget(GTK_MENU(shown->menu), target->window, nullptr);
  }
  menu_about_to_show(shown->menu);
  shown_menus_.push_back(shown);
  // Closed menus go once the chosen item, activated after the close, has run.
  g_signal_connect(shown->menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     auto* backend = static_cast<GtkBackend*>(data);
                     backend->menu_closed();
                     backend->post_to_ui([backend] {
                       auto& menus = backend->shown_menus_;
                       for (auto it = menus.begin(); it != menus.end();) {
                         // Every closed menu is removed, not just the one that sent the signal,
                         // while a menu opened in the meantime is visible and stays.
                         if (!gtk_widget_get_visible((*it)->menu)) {
                           // Destroying takes the menu apart, with its items and their
                           // activations; the unref then gives up the reference from
                           // g_object_ref_sink.
                           gtk_widget_destroy((*it)->menu);
                           g_object_unref((*it)->menu);
                           it = menus.erase(it);
                         } else {
                           ++it;
                         }
                       }
                     });
                   }),
                   this);
  // Freed here only when made here; a trigger passed in remains the caller's.
  GdkEvent* own_trigger = trigger ? nullptr : made_up_trigger(over);
  // The menu's top left corner goes to rect_anchor. For a button at (10, 5) of size 30x24,
  // GDK_GRAVITY_SOUTH_WEST gives (10, 29), right below it, unless GTK moves the menu to fit the
  // screen.
  gtk_menu_popup_at_rect(GTK_MENU(shown->menu), over, &rect, rect_anchor, GDK_GRAVITY_NORTH_WEST,
                         trigger ? trigger : own_trigger);
  if (own_trigger) gdk_event_free(own_trigger);
  // Opened by key, the menu starts with an item selected, so the arrow keys and Enter work at
  // once.
  if (from_keyboard) gtk_menu_shell_select_first(GTK_MENU_SHELL(shown->menu), TRUE);
}

void GtkBackend::open_application_menu(WindowState& state, GtkWidget* anchor, const GdkEvent* trigger,
                                       bool from_keyboard) {
  MenuNodePtr menu = application_menu();
  if (!menu || state.destroyed) return;
  if (anchor) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(anchor, &allocation);
    // A button has no visible GdkWindow of its own: its allocation is relative to the window that
    // gtk_widget_get_window returns, so both can be passed on as they are.
    GdkRectangle rect{allocation.x, allocation.y, allocation.width, allocation.height};
    show_menu(menu, state.shared_from_this(), gtk_widget_get_window(anchor), rect, GDK_GRAVITY_SOUTH_WEST,
              trigger, from_keyboard);
    return;
  }
  GdkRectangle corner{0, 0, 1, 1};
  show_menu(menu, state.shared_from_this(), gtk_widget_get_window(state.window), corner,
            GDK_GRAVITY_NORTH_WEST, trigger, from_keyboard);
}

bool GtkBackend::take_menu_key(WindowState& state, const GdkEventKey& key) {
  MenuNodePtr menu = application_menu();
  if (!menu) return false;
  // Looked up before F10 below, so an item that uses F10 itself comes first.
  if (MenuNodePtr item = menu::item_for_key(menu, key_press_of(key))) {
    // The editing keys go to the page first (a page's editor may keep its
    // own undo); the web view, or gtk_editing_keys.cpp for undo and redo,
    // runs those the page leaves alone.
    auto predefined = item->predefined();
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(state.window));
    // False lets the key travel on to the page. With the focus elsewhere, or nowhere, the item is
    // activated here.
    if (predefined && menu::editing_command(*predefined) && focus && WEBKIT_IS_WEB_VIEW(focus)) return false;
    activate_menu_node(item, state.shared_from_this());
    return true;
  }
  const auto modifiers = static_cast<GdkModifierType>(key.state & kCombinationModifiers);
  // Shift+F10 and other combinations do not open the menu and are left to whoever handles the key
  // next.
  if (key.keyval == GDK_KEY_F10 && modifiers == 0) {
    GdkEvent* trigger = gdk_event_copy(reinterpret_cast<const GdkEvent*>(&key));
    // With the button missing or hidden, the null anchor makes the menu open in the window's top
    // left corner.
    open_application_menu(
        state, state.menu_button && gtk_widget_get_visible(state.menu_button) ? state.menu_button : nullptr,
        trigger, true);
    gdk_event_free(trigger);
    return true;
  }
  return false;
}

Status GtkBackend::popup_menu(std::string_view window_label, MenuNodePtr menu,
                              std::optional<LogicalPosition> at) {
  if (!menu) return make_error("no menu to show");
  // The view may not outlast the call, so the lambda gets a string of its own.
  std::string label(window_label);
  auto shown = query<std::monostate>([this, label, menu, at]() -> Result<std::monostate> {
    std::shared_ptr<WindowState> state;
    {
      // Held for the lookup alone; the shared pointer keeps the state alive while the menu is put
      // up.
      std::lock_guard lock(windows_mutex_);
      auto found = windows_.find(label);
      if (found != windows_.end()) state = found->second;
    }
    if (!state || state->destroyed) return make_error(kWindowNotFound);
    GdkWindow* over = gtk_widget_get_window(state->window);
    if (!over) return make_error("the window is not on screen");
    GdkRectangle point{0, 0, 1, 1};
    if (at) {
      // Fractions are cut off: 12.7 becomes 12. Both this position and the pointer's below are
      // relative to the window.
      point.x = static_cast<int>(at->x);
      point.y = static_cast<int>(at->y);
    } else {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(over));
      gdk_window_get_device_position(over, gdk_seat_get_pointer(seat), &point.x, &point.y, nullptr);
    }
    GdkEvent* current = gtk_get_current_event();
    show_menu(menu, state, over, point, GDK_GRAVITY_NORTH_WEST, current, false);
    if (current) gdk_event_free(current);
    return std::monostate{};
  });
  if (!shown) return shown.error();
  return {};
}

void GtkBackend::show_about_dialog(const menu::AboutRecord& about, GtkWidget* parent) {
  // One dialog at a time: a second request raises the open one, and its record and parent are not
  // used.
  if (about_dialog_) {
    gtk_window_present(GTK_WINDOW(about_dialog_));
    return;
  }
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  about_dialog_ = GTK_WIDGET(dialog);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_about_dialog_set_program_name(dialog, about.name ? about.name->c_str() : g_get_application_name());
  // The version "1.4.0" with the short version "1.4" shows as "1.4.0 (1.4)"; the short one alone
  // shows as "1.4". With neither, no version is set.
  std::string version = about.version.value_or("");
  if (about.short_version)
    version += version.empty() ? *about.short_version : " (" + *about.short_version + ")";
  if (!version.empty()) gtk_about_dialog_set_version(dialog, version.c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const std::string& author : about.authors) authors.push_back(author.c_str());
    // GTK finds the end of the array by this null. It copies the strings, so pointers into the
    // record need to hold only for the call.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (about.comments) gtk_about_dialog_set_comments(dialog, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(dialog, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(dialog, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(dialog, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(dialog, about.website_label->c_str());
  if (about.credits) {
    const char* credits[] = {about.credits->c_str(), nullptr};
    gtk_about_dialog_add_credit_section(dialog, "Credits", credits);
  }
  if (about.icon) {
    if (GdkPixbuf* logo = pixbuf_from_rgba(*about.icon)) {
      gtk_about_dialog_set_logo(dialog, logo);
      g_object_unref(logo);
    }
  }
  // Every link of the dialog goes where the record says and nowhere else:
  // the toolkit's own handling would hand any address, of any scheme, to
  // the desktop.
  using LinkOpener = std::function<void(const std::string&)>;
  g_signal_connect_data(
      dialog, "activate-link", G_CALLBACK(+[](GtkAboutDialog*, const gchar* link, gpointer data) -> gboolean {
        // The opener is a copy owned by the connection, as the dialog stays open after the
        // caller's record may be gone. Without an opener a link does nothing, since TRUE still
        // stops the toolkit's own handler.
        const auto& open_link = *static_cast<LinkOpener*>(data);
        if (open_link && link) open_link(link);
        return TRUE;
      }),
      new LinkOpener(about.open_link),
      [](gpointer data, GClosure*) { delete static_cast<LinkOpener*>(data); }, static_cast<GConnectFlags>(0));
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Runs however the dialog ends, including together with its parent window. Otherwise the next
  // request would present a destroyed widget.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkBackend*>(data)->about_dialog_ = nullptr;
                   }),
                   this);
  about_dialog_about_to_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace mervo::platform::gtk
