#include "tests/conformance/player.hpp"

#include <algorithm>
#include <string_view>

namespace conformance {

namespace {

std::string keys_line(const Step& step) {
  return step.notation.empty() ? "(none)" : step.notation;
}

bool starts(const std::string& row, std::string_view text) {
  return row.compare(0, text.size(), text) == 0 &&
         row.find_first_not_of(' ', text.size()) == std::string::npos;
}

}  // namespace

testing::AssertionResult find_secret(int n, Player& player) {
  int lo = 1;
  int hi = n;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    std::vector<Key> keys;
    for (const char c : std::to_string(mid))
      keys.push_back({KeyName::character, static_cast<unsigned char>(c)});
    keys.push_back({KeyName::enter, 0});
    player.type(keys);
    // This guess's echo, the verdict, an empty row, and the next prompt with the cursor
    // after it. The echo tells this answer from the last one, which may read the same.
    std::string verdict;
    const Screen s = player.settle([&](const Screen& screen) {
      if (screen.row < 3) return false;
      const auto& rows = screen.rows;
      const auto r = static_cast<std::size_t>(screen.row);
      if (!starts(rows[r - 3], "Enter A Guess: " + std::to_string(mid))) return false;
      if (screen.col == 15 && starts(rows[r], "Enter A Guess:")) {
        if (starts(rows[r - 2], "Too Low!")) verdict = "low";
        if (starts(rows[r - 2], "Too High!")) verdict = "high";
      }
      if (screen.col == 16 && starts(rows[r], "Play Again Y/N:") &&
          rows[r - 2].starts_with("You Guessed My Number In ")) {
        verdict = "found";
      }
      return !verdict.empty();
    });
    if (verdict == "found") return testing::AssertionSuccess();
    if (verdict == "low") {
      lo = mid + 1;
    } else if (verdict == "high") {
      hi = mid - 1;
    } else {
      return testing::AssertionFailure() << "no answer to the guess " << mid << ":\n"
                                         << framed(s) << player.state();
    }
  }
  return testing::AssertionFailure() << "the secret is not within 1-" << n;
}

void play(const Case& c, Player& player) {
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE(c.file + ":" + std::to_string(step.line) + ": case " + c.name + ", step " +
                 std::to_string(i + 1) + ", keys " + keys_line(step));
    switch (step.kind) {
      case Step::Kind::find:
        ASSERT_TRUE(find_secret(step.find, player));
        break;
      case Step::Kind::keys:
      case Step::Kind::every:
        player.type(step.keys);
        break;
      default:
        ASSERT_NO_FATAL_FAILURE(player.act(step));
    }
    const Expected* want = step.wanted(player.host());
    if (want != nullptr && (!step.resizes() || player.draws_on_resize())) {
      const Screen got = player.settle([&](const Screen& s) { return want->matches(s); });
      ASSERT_TRUE(want->matches(got)) << "step " << i + 1 << ", keys " << keys_line(step) << "\n"
                                      << side_by_side(*want, got) << player.state();
    }
    const auto& on = step.history_on;
    if (step.history &&
        (on.empty() || std::find(on.begin(), on.end(), player.console()) != on.end())) {
      if (const auto history = player.history()) {
        EXPECT_EQ(*history, *step.history) << "the rows above the window";
      }
    }
    if (step.exit) {
      const std::optional<int> status = player.exit_status();
      ASSERT_TRUE(status.has_value()) << "the game is still running\n" << player.state();
      EXPECT_EQ(*status, *step.exit);
    }
  }
}

}  // namespace conformance
