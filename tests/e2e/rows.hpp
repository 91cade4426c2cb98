#pragma once

// Screens as the end-to-end tests write them: one string a row, '|' at the right edge so
// trailing blanks show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/screen.hpp"

namespace e2e {

// For a failure message, one quoted row a line.
inline std::string lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out.append("  \"").append(row).append("\"\n");
  return out;
}

inline std::string cell(Cursor c) {
  return std::to_string(c.row).append(",").append(std::to_string(c.col));
}

// The failure of a wait for a whole screen: the rows and cursor shown, then those expected
// (framed already, as the tests write them).
inline testing::AssertionResult other_screen(const std::vector<std::string>& shown, Cursor now,
                                             const std::vector<std::string>& rows, Cursor cursor) {
  return testing::AssertionFailure()
         << "screen:\n"
         << lines(framed(shown)) << "cursor " << cell(now) << "\nexpected:\n"
         << lines(rows) << "cursor " << cell(cursor);
}

// The failure of a wait for the cursor.
inline testing::AssertionResult other_cursor(Cursor now, Cursor cursor) {
  return testing::AssertionFailure() << "cursor " << cell(now) << ", not " << cell(cursor);
}

}  // namespace e2e
