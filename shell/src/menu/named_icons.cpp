/*
 * Translates page-facing icon names to freedesktop theme names by binary search in a table fixed
 * at compile time. A second array, holding just the page-facing names, is derived from that table,
 * so the lookup and the published list cannot drift apart. The search depends on the table's
 * order, which the build checks. The views handed out point at static data and stay valid for the
 * life of the program.
 */
#include "menu/named_icons.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mervo::menu {
namespace {

// Nearest meaning in the freedesktop icon naming names, or in names every
// common theme (Adwaita, Breeze) ships where the naming list has none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 56> kIcons{{
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", "preferences-desktop-theme"},
    {"ColumnView", "view-dual"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"FlowView", "view-paged"},
    {"Folder", "folder"},
    {"FolderBurnable", "media-optical"},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "go-home"},
    {"IChatTheater", "video-display"},
    {"IconView", "view-grid"},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", "pan-start"},
    {"ListView", "view-list"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuMixedState", "checkbox-mixed"},
    {"MenuOnState", "object-select"},
    {"MobileMe", "folder-remote"},
    {"MultipleDocuments", "edit-copy"},
    {"Network", "network-workgroup"},
    {"Path", "folder-open"},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", "view-reveal"},
    {"Refresh", "view-refresh"},
    {"RefreshFreestanding", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "system-search"},
    {"RightFacingTriangle", "pan-end"},
    {"Share", "document-send"},
    {"Slideshow", "x-office-presentation"},
    {"SmartBadge", "emblem-system"},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgress", "process-stop"},
    {"StopProgressFreestanding", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "preferences-desktop-personal"},
    {"UserGroup", "system-users"},
    {"UserGuest", "user-info"},
}};

// Built by the compiler from the first column, so a new icon is entered in the table alone.
constexpr std::array<std::string_view, kIcons.size()> kNames = [] {
  std::array<std::string_view, kIcons.size()> names{};
  for (std::size_t i = 0; i < kIcons.size(); ++i) names[i] = kIcons[i].first;
  return names;
}();

// The order is by byte value, so capitals come before small letters: "IChatTheater" precedes
// "IconView". A misplaced row stops the build. So does an array size larger than the number of
// rows, because the unfilled entries at the end have empty names, which sort before the rest.
static_assert(std::is_sorted(kNames.begin(), kNames.end()), "kept sorted for the binary search");

}  // namespace

std::optional<std::string_view> freedesktop_icon_name(std::string_view native_name) {
  // Finds the first entry not less than the name, which need not be equal to it.
  const auto* found =
      std::lower_bound(kIcons.begin(), kIcons.end(), native_name,
                       [](const auto& entry, std::string_view name) { return entry.first < name; });
  // "Foo" lands on "GoLeft", the next name in order, and is rejected by the comparison. A name
  // after "UserGuest", such as "Zoom", gives end(), which must be tested first because it cannot
  // be read.
  if (found == kIcons.end() || found->first != native_name) return std::nullopt;
  return found->second;
}

std::span<const std::string_view> native_icon_names() { return kNames; }

}  // namespace mervo::menu
