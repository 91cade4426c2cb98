#pragma once

// Screens as the end-to-end tests write them: one string a row, '|' at the right edge so
// trailing blanks show.

#include <string>
#include <vector>

namespace e2e {

inline std::vector<std::string> framed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row + "|");
  return out;
}

// For a failure message, one quoted row a line.
inline std::string lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out.append("  \"").append(row).append("\"\n");
  return out;
}

}  // namespace e2e
