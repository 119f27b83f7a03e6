#include "menu/named_icons.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mervo::menu {
namespace {

TEST(NamedIcons, EveryPageFacingNameHasAFreedesktopName) {
  const auto names = native_icon_names();
  ASSERT_EQ(names.size(), 56u);
  std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
  for (std::string_view name : names) {
    auto mapped = freedesktop_icon_name(name);
    ASSERT_TRUE(mapped.has_value()) << name;
    EXPECT_FALSE(mapped->empty()) << name;
    EXPECT_EQ(mapped->find(' '), std::string_view::npos) << name;
  }
}

TEST(NamedIcons, KnownPairs) {
  EXPECT_EQ(freedesktop_icon_name("Add"), "list-add");
  EXPECT_EQ(freedesktop_icon_name("Folder"), "folder");
  EXPECT_EQ(freedesktop_icon_name("TrashFull"), "user-trash-full");
  EXPECT_EQ(freedesktop_icon_name("UserGuest"), "user-info");
  EXPECT_EQ(freedesktop_icon_name("Refresh"), freedesktop_icon_name("RefreshFreestanding"));
}

TEST(NamedIcons, UnknownAndWrongCaseNamesAreRefused) {
  for (std::string_view name : {"", "add", "ADD", "Folder ", "list-add", "Trash"}) {
    EXPECT_FALSE(freedesktop_icon_name(name).has_value()) << "\"" << name << "\"";
  }
}

}  // namespace
}  // namespace mervo::menu
