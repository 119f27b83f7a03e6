// The application menu's tree and the shell's own menu actions, with a
// backend without a toolkit: what each shell item does with and without
// the main window.

#include "lib/application_menu.h"
#include "common/build_settings.h"

#include <gtest/gtest.h>

#include "runtime/app.h"
#include "support/fake_backend.h"
#include "support/fake_menu_host.h"

namespace mervo::desktop {
namespace {

using menu::Accelerator;
using menu::ItemKind;
using menu::MenuNodePtr;
using menu::PredefinedItem;
using testing_support::FakeBackend;
using testing_support::FakeMenuHost;

// Records a target before giving its answer, so a launch set to fail still shows up in opened. The
// docs item is expected to use open_detached alone; open_with records nothing and reports an
// error.
class RecordingLauncher final : public platform::Launcher {
 public:
  Status open_detached(const std::string& target) override {
    opened.push_back(target);
    return answer;
  }
  Status open_with(const std::string&, const std::string&) override { return make_error("not used"); }
  std::vector<std::string> opened;
  // A default Status means success; a test that wants a failing launch assigns an error before
  // choosing the item.
  Status answer;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so do
// not compile in a function that returns one.
config::ShellContext built_context() {
  auto context = config::build_shell_context();
  EXPECT_TRUE(context.ok());
  return std::move(context).value();
}

// Wires the shell's menu actions to a fake backend and a recording launcher. Members are built in
// declaration order, so backend, assembly and context exist before app takes them, and they are
// destroyed after it.
class ShellMenuActionsTest : public testing::Test {
 protected:
  // The body runs once app is already constructed, so these tests rely on app looking the actions
  // up in assembly when an item asks for one, not while app is being built.
  ShellMenuActionsTest() { assembly.set_menu_actions(shell_menu_actions(launcher)); }

  // Chooses an item with this id, as a page may build one.
  void choose(std::string_view item_id) {
    // This item belongs to no installed menu. It gets its action straight from app.menu_action, so
    // what follows depends on the id alone; an id for which the shell has no action leaves the
    // item with nothing to run.
    menu::MenuNodePtr item = menu::MenuNode::create(ItemKind::menu_item, std::string(item_id));
    item->set_action(app.menu_action(item_id));
    FakeMenuHost host;
    item->activate(host);
  }
  // Map access with at() throws when no window labelled main exists, so a test must create that
  // window before it asks for the calls.
  std::vector<std::string> main_window_calls() { return backend.windows.at("main")->calls(); }

  FakeBackend backend;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  runtime::Assembly assembly;
  config::ShellContext context = built_context();
  runtime::App app{backend, assembly, context};
};

TEST_F(ShellMenuActionsTest, ShellItemsActOnTheMainWindowsPage) {
  ASSERT_TRUE(backend.create_window(platform::WindowOptions{.label = "main"}).ok());
  // Beside the ids that act, the list holds some that must leave no trace: devtools and about have
  // no effect here, and the capitalised Reload shows that ids are matched by exact case.
  for (const char* id : {"reload", "force_reload", "search", "docs", "devtools", "about", "Reload", ""})
    choose(id);
  // Calls appear in the order the items were chosen. reload and force_reload run the same script,
  // so the first two entries are equal, and search sends the page a Ctrl+K key press instead of
  // calling a function of it.
  EXPECT_EQ(main_window_calls(),
            (std::vector<std::string>{
                "evaluate_script window.location.reload()",
                "evaluate_script window.location.reload()",
                "evaluate_script document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: "
                "true, bubbles: true }));",
            }));
  // docs opens its address through the launcher and so adds nothing to the window's calls.
  EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://docs.mervo.io/"});
}

// The actions look for the label main and do not fall back to another open window. docs needs no
// window, so it still reaches the launcher.
TEST_F(ShellMenuActionsTest, WithoutTheMainWindowOnlyDocsActs) {
  ASSERT_TRUE(backend.create_window(platform::WindowOptions{.label = "other"}).ok());
  for (const char* id : {"reload", "force_reload", "search", "docs"}) choose(id);
  EXPECT_TRUE(backend.windows.at("other")->calls().empty());
  EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://docs.mervo.io/"});
}

// The second choice shows that an error from the first neither throws nor disables the action:
// both attempts reach the launcher, which gives a count of 2.
TEST_F(ShellMenuActionsTest, AFailedLaunchIsIgnored) {
  launcher->answer = make_error("no browser");
  choose("docs");
  choose("docs");
  EXPECT_EQ(launcher->opened.size(), 2u);
}

// One row per item: submenu, label, id of the shell's items, standard item,
// key combination.
struct Row {
  std::string submenu;
  std::string label;
  std::string id;  // empty for standard items
  // Empty for the shell's own items, which are told apart by id instead.
  std::optional<PredefinedItem> standard;
  std::optional<Accelerator> keys;
};

// Flattens the two-level menu into rows in display order, so one table can check content and order
// together. It also expects each top-level node to be a submenu and each submenu and listed item
// to be enabled.
std::vector<Row> rows_of(const MenuNodePtr& menu) {
  std::vector<Row> rows;
  for (const MenuNodePtr& submenu : menu->children()) {
    EXPECT_EQ(submenu->kind(), ItemKind::submenu);
    EXPECT_TRUE(submenu->enabled());
    for (const MenuNodePtr& item : submenu->children()) {
      // Separators get no row, so adding or moving one does not break the table. An item with no
      // standard kind compares unequal to separator and is kept.
      if (item->predefined() == PredefinedItem::separator) continue;
      EXPECT_TRUE(item->enabled());
      // The id of a standard item is left out of its row, so the table does not depend on it; its
      // label and keys are still compared.
      const bool standard = item->kind() == ItemKind::predefined;
      rows.push_back(Row{submenu->text(), item->text(), standard ? "" : item->id(), item->predefined(),
                         item->accelerator()});
    }
  }
  return rows;
}

TEST(ApplicationMenuTest, HasSixSubmenusWithTheShellsItemsAndKeys) {
  const Accelerator r{.control = true, .key = "R"};
  const Accelerator shift_r{.control = true, .shift = true, .key = "R"};
  const Accelerator alt_i{.control = true, .alt = true, .key = "I"};
  const Accelerator k{.control = true, .key = "K"};
  using P = PredefinedItem;
  // Rows follow the menu from left to right and top to bottom. In the fourth column {} means no
  // standard item, and in the fifth no key combination. A blank label on a standard item means
  // that the menu sets no text of its own.
  const std::vector<Row> expected{
      {"Mervo", "About Mervo", "", P::about, {}},
      {"Mervo", "", "", P::services, {}},
      {"Mervo", "Hide Mervo", "", P::hide, {}},
      {"Mervo", "", "", P::hide_others, {}},
      {"Mervo", "", "", P::show_all, {}},
      {"Mervo", "Quit Mervo", "", P::quit, {}},
      {"File", "", "", P::close_window, {}},
      {"Edit", "", "", P::undo, {}},
      {"Edit", "", "", P::redo, {}},
      {"Edit", "", "", P::cut, {}},
      {"Edit", "", "", P::copy, {}},
      {"Edit", "", "", P::paste, {}},
      {"Edit", "", "", P::select_all, {}},
      {"View", "Reload", "reload", {}, r},
      {"View", "Force Reload", "force_reload", {}, shift_r},
      {"View", "", "", P::fullscreen, {}},
      {"View", "Toggle Developer Tools", "devtools", {}, alt_i},
      {"Window", "", "", P::minimize, {}},
      {"Window", "", "", P::maximize, {}},
      {"Help", "Search Mervo", "search", {}, k},
      {"Help", "Mervo Docs", "docs", {}, {}},
  };
  const std::vector<Row> rows = rows_of(build_application_menu());
  // The loop below indexes both lists with the same counter, so the test has to stop here when
  // their lengths differ.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Names the row in any failure message, as in "View Reload reload", since the comparisons
    // alone do not say which item was wrong.
    SCOPED_TRACE(expected[i].submenu + " " + expected[i].label + " " + expected[i].id);
    EXPECT_EQ(rows[i].submenu, expected[i].submenu);
    EXPECT_EQ(rows[i].label, expected[i].label);
    EXPECT_EQ(rows[i].id, expected[i].id);
    EXPECT_EQ(rows[i].standard, expected[i].standard);
    EXPECT_EQ(rows[i].keys, expected[i].keys);
  }
}

TEST(ApplicationMenuTest, AboutShowsTheProductNameAndVersionOnly) {
  // The About item is the first entry of the first submenu, matching the first row of the table
  // above; at() throws if either level is empty.
  const MenuNodePtr about = build_application_menu()->children().at(0)->children().at(0);
  ASSERT_TRUE(about->about().has_value());
  EXPECT_EQ(about->about()->name, "Mervo");
  EXPECT_EQ(about->about()->version, kShellVersion);
  // Joins the other about fields into one expectation, so setting any of them fails the test
  // without telling which one it was.
  EXPECT_FALSE(about->about()->short_version || about->about()->comments || about->about()->copyright ||
               about->about()->license || about->about()->website || about->about()->credits ||
               about->about()->icon || !about->about()->authors.empty());
}

TEST(ApplicationMenuTest, InstallingMakesItTheApplicationMenu) {
  FakeBackend backend;
  runtime::Assembly assembly;
  config::ShellContext context = built_context();
  runtime::App app{backend, assembly, context};
  ASSERT_TRUE(install_application_menu(app).ok());
  ASSERT_NE(backend.application_menu(), nullptr);
  // Counts the top-level submenus, not the items inside them.
  EXPECT_EQ(backend.application_menu()->children().size(), 6u);
}

// Unlike choose(), this takes the items from the menu that install_application_menu handed to the
// backend, which shows that they were given their actions when the menu was installed.
TEST_F(ShellMenuActionsTest, TheInstalledMenusItemsCarryTheirActions) {
  ASSERT_TRUE(backend.create_window(platform::WindowOptions{.label = "main"}).ok());
  ASSERT_TRUE(install_application_menu(app).ok());
  FakeMenuHost host;
  for (const char* id : {"force_reload", "docs", "search"}) {
    // The items lie inside submenus, so find has to search below the top level: force_reload, for
    // example, sits under View.
    MenuNodePtr item = backend.application_menu()->find(id);
    ASSERT_NE(item, nullptr) << id;
    item->activate(host);
  }
  EXPECT_EQ(main_window_calls(),
            (std::vector<std::string>{
                "evaluate_script window.location.reload()",
                "evaluate_script document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: "
                "true, bubbles: true }));",
            }));
  EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://docs.mervo.io/"});
  // The shell's items do their work through their own actions, so activating them asks nothing of
  // the menu host.
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace mervo::desktop
