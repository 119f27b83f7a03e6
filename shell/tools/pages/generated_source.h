#pragma once
// Helpers shared by the build-time generators: byte arrays as C++ source and
// writing an output only when its content changes, so that an unchanged
// input does not rebuild what depends on it.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace mervo::tools {

inline std::string byte_array_body(const std::vector<std::uint8_t>& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ',';
  }
  return out.str();
}

// Returns false (after a message on stderr) when the file cannot be written.
inline bool write_if_changed(const std::string& path, const std::string& content) {
  {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      const std::string current((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
      if (current == content) return true;
    }
  }
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "cannot replace %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace mervo::tools
