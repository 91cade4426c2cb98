#include "tests/conformance/differential.hpp"

#include <cstring>
#include <random>
#include <string>

#include "console/line_editor.hpp"
#include "game/guess_number.hpp"
#include "tests/conformance/memory_player.hpp"

namespace conformance {

namespace {

std::uint32_t first_seed = 1;
std::uint32_t seed_count = 8;

// Windows down to one cell, and to the widths of the prompts ("Enter A Guess: " is 15).
// One column beyond one row only on the consoles whose emulator gets it right: libvterm
// keeps a pending wrap across CR and LF there.
constexpr Size sizes[] = {{1, 1},  {2, 3},  {15, 5}, {16, 4},  {17, 3}, {10, 6},
                          {24, 1}, {20, 6}, {36, 2}, {40, 10}, {80, 24}};

// Every key of the key table but those that mean something else on each platform (the
// typed line feed, the interrupts).
std::vector<Key> key_table() {
  std::vector<Key> keys;
  for (const KeyName k :
       {KeyName::backspace, KeyName::escape, KeyName::left, KeyName::right, KeyName::home,
        KeyName::end, KeyName::up, KeyName::down, KeyName::page_up, KeyName::page_down,
        KeyName::insert, KeyName::del, KeyName::keypad_slash}) {
    keys.push_back({k, 0});
  }
  for (unsigned char f = 1; f <= 12; ++f) keys.push_back({KeyName::function, f});
  for (const char c : std::string_view("@ABDEFGIKLNOPQRSTUVWXYZ[]^_")) {
    keys.push_back({KeyName::ctrl, static_cast<unsigned char>(c)});
  }
  for (const char c : std::string_view("a5x")) {
    keys.push_back({KeyName::alt, static_cast<unsigned char>(c)});
  }
  return keys;
}

// Characters, the guess syntax's favoured: digits, blanks, signs, prefixes, hex letters.
constexpr std::string_view common = "0123456789012345678901234567890  \t+-$xX&%0xabcdefABCDEF";
constexpr std::string_view rare = "yYnN.,!;?\xE9\xA3\x80\xFF\xA0";

struct Editor final : console::LineEditor::Echo {
  void draw(std::size_t) override {}
  void erase(std::size_t, unsigned char) override {}
  void end_line() override {}
};

// The line the reference would take from keys.
std::string taken(const std::vector<Key>& keys) {
  console::LineEditor editor;
  Editor echo;
  for (const Key& k : keys) {
    if (editor.feed(memory_key(k), echo)) break;
  }
  return editor.text();
}

void take_seed_arguments(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--seeds=")) {
      seed_count = static_cast<std::uint32_t>(std::stoul(std::string(a.substr(8))));
    } else if (a.starts_with("--first=")) {
      first_seed = static_cast<std::uint32_t>(std::stoul(std::string(a.substr(8))));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
}

// Now and then a change of size before a key of a line, or before its Enter: any size from
// 1x1 to 80x24; with something typed, also a drag of two to four sizes 30 ms apart (closer,
// a loaded machine may run the game's signal handler once for two of them, and the game,
// not told the narrowest width, draws the line again from a fresh row).
void add_changes(Session& s, Console console, bool drags) {
  std::mt19937 random(s.seed ^ 0x5EEDC0DEu);
  const auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  // A change to the size the window has is none: a pty signals nothing.
  Size now{s.cols, s.rows};
  const auto size = [&]() -> Size {
    for (;;) {
      const Size z{pick(1, 80), pick(1, 24)};
      // libvterm keeps a wrap pending in a one-column window: none on the terminal.
      if (console == Console::posix && z.cols == 1) continue;
      return z;
    }
  };
  if (console == Console::posix && s.cols == 1) return;
  for (std::size_t line = 0; line < s.lines.size(); ++line) {
    if (pick(0, 2) != 0) continue;
    const std::vector<Key>& keys = s.lines[line];
    std::size_t at = static_cast<std::size_t>(pick(0, static_cast<int>(keys.size()) - 1));
    for (int n = pick(1, 2); n > 0 && at < keys.size(); --n) {
      const std::vector<Key> before(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(at));
      Session::Change change{line, at, {size()}, 30};
      while (change.sizes.front() == now) change.sizes.front() = size();
      if (!taken(before).empty() && pick(0, 1) == 0 && drags) {
        for (int more = pick(1, 3); more > 0; --more) change.sizes.push_back(size());
      }
      now = change.sizes.back();
      s.changes.push_back(std::move(change));
      at += static_cast<std::size_t>(pick(1, 8));
    }
  }
}

}  // namespace

Session make_session(std::uint32_t seed, Console console, bool drags) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
  };
  Session s{seed, 0, 0, static_cast<std::uint32_t>(random()), {}, 0, {}};
  for (;;) {
    const Size z = sizes[pick(std::size(sizes))];
    if (console == Console::posix && z.cols == 1 && z.rows > 1) continue;
    s.rows = z.rows;
    s.cols = z.cols;
    break;
  }
  const std::vector<Key> table = key_table();
  const auto key = [&]() -> Key {
    const std::size_t kind = pick(10);
    if (kind < 6)
      return {KeyName::character, static_cast<unsigned char>(common[pick(common.size())])};
    if (kind < 7) return {KeyName::character, static_cast<unsigned char>(rare[pick(rare.size())])};
    return table[pick(table.size())];
  };
  const auto line = [&](std::size_t length) {
    std::vector<Key> keys;
    for (std::size_t i = 0; i < length; ++i) keys.push_back(key());
    keys.push_back({pick(4) == 0 ? KeyName::keypad_enter : KeyName::enter, 0});
    return keys;
  };
  // Refused menu answers, then one that starts a game.
  const std::size_t refused = pick(3);
  for (std::size_t i = 0; i < refused; ++i) {
    std::vector<Key> keys = line(pick(4));
    const std::string answer = taken(keys);
    if (!answer.empty() && std::strchr("AaBbCc", answer[0]) != nullptr) continue;
    s.lines.push_back(keys);
  }
  s.lines.push_back(
      {{KeyName::character, static_cast<unsigned char>("abcABC"[pick(6)])}, {KeyName::enter, 0}});
  s.menu_lines = static_cast<int>(s.lines.size());
  for (int i = 0; i < 10; ++i) {
    for (;;) {
      // Mostly short lines; now and then one past the cap.
      const std::size_t length = pick(8) == 0 ? 240 + pick(40) : pick(24);
      std::vector<Key> keys = line(length);
      const game::Conversion c = game::convert_guess(taken(keys));
      if (c.code == 0 && c.value >= 1 && c.value <= 1000) continue;
      s.lines.push_back(keys);
      break;
    }
  }
  add_changes(s, console, drags);
  return s;
}

std::vector<std::uint32_t> seeds() {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < seed_count; ++i) out.push_back(first_seed + i);
  return out;
}

int run_seeded_tests(int argc, char** argv) {
  take_seed_arguments(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {

std::uint32_t reference_tick = 0;
std::uint32_t tick() {
  return reference_tick;
}

}  // namespace

void differ(const Session& session, Player& console) {
  SCOPED_TRACE("seed " + std::to_string(session.seed) + ", window " + std::to_string(session.cols) +
               "x" + std::to_string(session.rows));
  reference_tick = session.tick;
  MemoryPlayer reference(session.rows, session.cols, tick, console.host(), console.told_of_drag(),
                         console.rewrapper(), console.console());
  auto change = session.changes.begin();
  // The steps so far in the case notation, to replay a failure as a case.
  std::string played =
      "window " + std::to_string(session.cols) + "x" + std::to_string(session.rows) + "\n";
  // The console comes to show what the reference shows, or the step fails, saying where.
  const auto agree = [&](const std::string& where) {
    const Screen want = reference.settle([](const Screen&) { return true; });
    const Screen got = console.settle([&](const Screen& s) { return s == want; });
    const Expected e{false, want.rows, want.row, want.col};
    ASSERT_EQ(got, want) << where << "\n"
                         << side_by_side(e, got) << console.state() << "played:\n"
                         << played;
  };
  const auto at_line = [](std::size_t i, const std::vector<Key>& line) {
    return "line " + std::to_string(i + 1) + ", keys " + notation(line);
  };
  for (std::size_t i = 0; i < session.lines.size(); ++i) {
    const std::vector<Key>& line = session.lines[i];
    std::size_t typed = 0;
    for (; change != session.changes.end() && change->line == i; ++change) {
      const std::vector<Key> keys(line.begin() + static_cast<std::ptrdiff_t>(typed),
                                  line.begin() + static_cast<std::ptrdiff_t>(change->at));
      typed = change->at;
      Step step;
      step.kind = Step::Kind::resize;
      step.sizes = change->sizes;
      step.gap_ms = change->gap_ms;
      for (const Size& z : step.sizes) {
        if (!step.notation.empty()) step.notation += ' ';
        step.notation += std::to_string(z.cols);
        step.notation += 'x';
        step.notation += std::to_string(z.rows);
      }
      // The keys taken first, as a user's keys are before the window's edge moves: a key
      // still to be read when the size changes is taken after it, at once.
      reference.type(keys);
      console.type(keys);
      if (!keys.empty()) played += "keys " + notation(keys) + "\n";
      console.expect_prompts(static_cast<int>(i) + 1);
      const std::string after = at_line(i, line) + ", after " + notation(keys);
      ASSERT_NO_FATAL_FAILURE(agree(after));
      played += step.sizes.size() > 1
                    ? "drag " + step.notation + " " + std::to_string(step.gap_ms) + "ms\n"
                    : "resize " + step.notation + "\n";
      ASSERT_NO_FATAL_FAILURE(reference.act(step));
      ASSERT_NO_FATAL_FAILURE(console.act(step));
      if (!console.draws_on_resize()) continue;
      ASSERT_NO_FATAL_FAILURE(agree(after + " the window " + step.notation));
    }
    const std::vector<Key> keys(line.begin() + static_cast<std::ptrdiff_t>(typed), line.end());
    reference.type(keys);
    console.type(keys);
    played += "keys " + notation(keys) + "\n";
    // Each line read so far, and the one the game now waits for, came after a prompt.
    console.expect_prompts(static_cast<int>(i) + 2);
    ASSERT_NO_FATAL_FAILURE(agree(at_line(i, line)));
  }
  // The reference's answers, against the conversion of the lines it took.
  const auto& reads = reference.reads();
  ASSERT_EQ(reads.size(), session.lines.size());
  for (std::size_t i = static_cast<std::size_t>(session.menu_lines); i < reads.size(); ++i) {
    const game::Conversion c = game::convert_guess(reads[i].line);
    const char* want = c.code != 0                 ? "Incorrect Input - Please Try Again"
                       : c.value < reads[i].secret ? "Too Low!"
                                                   : "Too High!";
    EXPECT_EQ(reads[i].reply, want) << "line " << i + 1 << ", keys " << notation(session.lines[i]);
  }
}

}  // namespace conformance
