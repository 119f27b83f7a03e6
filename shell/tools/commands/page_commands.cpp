// Build step: mervo_page_commands JSON_OUT TYPES_OUT
// The commands the shell answers to its pages: every key of the permission
// table (the built-in grant list and catalogue) that a registered command
// group serves, found as the dispatcher finds it. The page developers'
// package (sdk/js) is checked against this list, so that its typed
// commands and the shell cannot drift apart.
//
// JSON_OUT holds {"answered": [...], "refused": {identifier: reply}}, the
// granted commands without a group or a command with the reply the
// dispatcher gives them; TYPES_OUT the answered ones as a TypeScript union.
// A file is rewritten only when its content changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/dispatcher.h"
#include "common/build_settings.h"
#include "permissions/permission_table.h"

namespace {

using mervo::bridge::Json;
using mervo::bridge::Plugin;

// What the shipped program registers: the shell plugin at start-up, then
// the built-in groups that every bridge adds. The package's end-to-end test
// asks the running shell each command of both lists as well.
std::vector<Plugin> shipped_plugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(mervo::bridge::make_shell_plugin());
  for (Plugin& plugin :
       mervo::bridge::builtin_plugins({"Mervo", std::string(mervo::kShellVersion), "io.mervo.desktop"})) {
    plugins.push_back(std::move(plugin));
  }
  return plugins;
}

// The dispatcher's reply to a granted call that nothing serves, or "" when
// a command serves it.
std::string refusal(const std::vector<Plugin>& plugins, const std::string& identifier) {
  const mervo::bridge::CommandTarget target = mervo::bridge::split_command(identifier);
  if (!target.is_plugin) return "Command " + identifier + " not found";
  for (const Plugin& plugin : plugins) {
    if (plugin.name() != target.plugin) continue;
    if (plugin.find(target.command) != nullptr) return "";
    return "Command " + std::string(target.command) + " not found";
  }
  return "plugin " + std::string(target.plugin) + " not found";
}

bool write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text)
      return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s JSON_OUT TYPES_OUT\n", argv[0]);
    return 2;
  }
  auto table = mervo::permissions::build_permission_table();
  if (!table) {
    std::fprintf(stderr, "mervo_page_commands: %s\n", table.error().message.c_str());
    return 1;
  }
  const std::vector<Plugin> plugins = shipped_plugins();
  Json answered = Json::array();
  Json refused = Json::object();
  std::string union_type;
  for (const auto& [identifier, grants] : table->allowed_commands()) {
    if (std::string reply = refusal(plugins, identifier); !reply.empty()) {
      refused[identifier] = reply;
      continue;
    }
    answered.push_back(identifier);
    union_type += "\n  | " + mervo::bridge::to_json_text(Json(identifier));
  }
  const std::string json = Json{{"answered", answered}, {"refused", refused}}.dump(2) + "\n";
  const std::string types =
      "// Made by mervo_page_commands at build time: the commands the shell answers to its pages.\n"
      "export type AnsweredCommand =" +
      union_type + ";\n";
  if (!write_if_changed(argv[1], json) || !write_if_changed(argv[2], types)) {
    std::fprintf(stderr, "mervo_page_commands: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
