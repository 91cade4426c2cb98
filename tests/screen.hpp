#pragma once

#include <string>
#include <vector>

#include "console/memory_window.hpp"

// Rows of a window with a '|' at the right edge, so trailing blanks show in expectations.
inline std::vector<std::string> framed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row + "|");
  return out;
}

inline std::vector<std::string> framed(const console::MemoryWindow& window) {
  return framed(window.rows());
}

// Rows without their trailing blanks and without the blank rows at the bottom: for windows
// too wide to write out in full. Pair it with a check of the cursor.
inline std::vector<std::string> trimmed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (auto row : rows) {
    row.erase(row.find_last_not_of(' ') + 1);
    out.push_back(row);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}
