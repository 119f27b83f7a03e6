// Build step: mervo_wire_scripts OUT_DIR SCRIPT.js...
// Writes each page script into OUT_DIR under its own name, with every
// quoted placeholder "@@wire.NAME@@" replaced by the JavaScript literal of
// the constant NAME of wire::kScriptConstants. Other placeholders are left
// for the shell to fill in at run time. An unknown name fails the build; a
// file is rewritten only when its content changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "bridge/wire.h"

namespace {

using mervo::bridge::wire::kScriptConstants;

constexpr std::string_view kOpening = "\"@@wire.";
constexpr std::string_view kClosing = "@@\"";

bool read_file(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The literal of a constant, or false for a name wire.h does not define.
bool literal_of(std::string_view name, std::string& literal) {
  for (const auto& constant : kScriptConstants) {
    if (constant.name != name) continue;
    literal = constant.number ? std::to_string(*constant.number)
                              : mervo::bridge::to_json_text(mervo::bridge::Json(std::string(constant.text)));
    return true;
  }
  return false;
}

bool fill_in(const std::string& script, std::string& filled, std::string& unknown) {
  std::size_t from = 0;
  for (auto at = script.find(kOpening); at != std::string::npos; at = script.find(kOpening, from)) {
    const std::size_t name_start = at + kOpening.size();
    const std::size_t name_end = script.find(kClosing, name_start);
    if (name_end == std::string::npos) {
      unknown = script.substr(at, 40);
      return false;
    }
    const std::string_view name = std::string_view(script).substr(name_start, name_end - name_start);
    std::string literal;
    if (!literal_of(name, literal)) {
      unknown = name;
      return false;
    }
    filled.append(script, from, at - from);
    filled += literal;
    from = name_end + kClosing.size();
  }
  filled.append(script, from);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: mervo_wire_scripts OUT_DIR SCRIPT.js...\n", stderr);
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  std::filesystem::create_directories(out_dir);
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path source = argv[i];
    std::string script, filled, unknown;
    if (!read_file(source, script)) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 1;
    }
    if (!fill_in(script, filled, unknown)) {
      std::fprintf(stderr, "%s: no wire constant named %s\n", argv[i], unknown.c_str());
      return 1;
    }
    const std::filesystem::path target = out_dir / source.filename();
    std::string existing;
    if (read_file(target, existing) && existing == filled) continue;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << filled;
    if (!out) {
      std::fprintf(stderr, "%s: cannot be written\n", target.c_str());
      return 1;
    }
  }
  return 0;
}
