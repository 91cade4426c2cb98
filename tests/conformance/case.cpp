#include "tests/conformance/case.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "console/charset.hpp"

namespace conformance {

namespace {

struct Named {
  std::string_view name;
  KeyName key;
};

constexpr Named named_keys[] = {
    {"Enter", KeyName::enter},
    {"KpEnter", KeyName::keypad_enter},
    {"Ctrl+Enter", KeyName::ctrl_enter},
    {"Backspace", KeyName::backspace},
    {"Esc", KeyName::escape},
    {"Left", KeyName::left},
    {"Right", KeyName::right},
    {"Home", KeyName::home},
    {"End", KeyName::end},
    {"Up", KeyName::up},
    {"Down", KeyName::down},
    {"PgUp", KeyName::page_up},
    {"PgDn", KeyName::page_down},
    {"Ins", KeyName::insert},
    {"Del", KeyName::del},
    {"KpSlash", KeyName::keypad_slash},
};

constexpr std::string_view ctrl_keys = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";

[[noreturn]] void bad(std::string_view file, int line, const std::string& what) {
  std::ostringstream out;
  out << file << ":" << line << ": " << what;
  throw BadCase(out.str());
}

// One UTF-8 character from text at i, as its Windows-1252 code.
unsigned char take_character(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (i + n > text.size()) throw BadCase("cut-off UTF-8 in keys");
  char32_t cp = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += n;
  const unsigned char c = console::from_unicode(cp);
  if (c == '?') throw BadCase("a character Windows-1252 does not have, in keys");
  return c;
}

std::vector<Key> parse_name(std::string_view name) {
  for (const Named& n : named_keys) {
    if (name == n.name) return {Key{n.key, 0}};
  }
  if (name == "Tab") return {Key{KeyName::character, '\t'}};
  if (name == "Space") return {Key{KeyName::character, ' '}};
  if (name == "lt") return {Key{KeyName::character, '<'}};
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 12) {
      return {Key{KeyName::function, static_cast<unsigned char>(n)}};
    }
  }
  if (name.size() == 6 && name.starts_with("Ctrl+") && ctrl_keys.find(name[5]) != name.npos) {
    return {Key{KeyName::ctrl, static_cast<unsigned char>(name[5])}};
  }
  if (name.starts_with("Alt+") && name.size() > 4) {
    std::size_t i = 4;
    const unsigned char c = take_character(name, i);
    if (i == name.size()) return {Key{KeyName::alt, c}};
  }
  if (name.size() == 3 && name[0] == 'x') {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + 3, v, 16);
    if (ec == std::errc() && end == name.data() + 3) {
      return {Key{KeyName::character, static_cast<unsigned char>(v)}};
    }
  }
  // <254*0>: the keys after the star, that many times.
  if (const std::size_t star = name.find('*'); star != name.npos && star > 0) {
    int count = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + star, count);
    if (ec == std::errc() && end == name.data() + star && count > 0) {
      const std::vector<Key> one = parse_keys(name.substr(star + 1));
      std::vector<Key> keys;
      for (int k = 0; k < count; ++k) keys.insert(keys.end(), one.begin(), one.end());
      return keys;
    }
  }
  throw BadCase("unknown key <" + std::string(name) + ">");
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::vector<Console> consoles(std::string_view names) {
  std::vector<Console> out;
  for (const auto w : words(names)) {
    if (w == "memory") {
      out.push_back(Console::memory);
    } else if (w == "posix") {
      out.push_back(Console::posix);
    } else if (w == "windows") {
      out.push_back(Console::windows);
    } else {
      throw BadCase("unknown console " + std::string(w));
    }
  }
  return out;
}

// The runners of one console on one kind of host, by name.
const std::pair<std::string_view, Case::OnHost> hosts_by_name[] = {
    {"memory-cutting", {Console::memory, Host::cuts}},
    {"memory-rewrapping", {Console::memory, Host::rewraps}},
    {"libvterm", {Console::posix, Host::cuts}},
    {"tmux", {Console::posix, Host::rewraps}},
    {"windows-cutting", {Console::windows, Host::cuts}},
    {"windows-rewrapping", {Console::windows, Host::rewraps}},
};

bool number(std::string_view text, int& n) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<Key> parse_keys(std::string_view text) {
  std::vector<Key> keys;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      // The name ends at the first '>' after at least one character: <Ctrl+>> is not a key.
      const std::size_t close = text.find('>', i + 2);
      if (close == text.npos) throw BadCase("'<' without '>' in keys (a '<' itself is <lt>)");
      const std::vector<Key> named = parse_name(text.substr(i + 1, close - i - 1));
      keys.insert(keys.end(), named.begin(), named.end());
      i = close + 1;
    } else {
      const unsigned char c = take_character(text, i);
      if (c < 0x20 || c == 0x7F) throw BadCase("a control code written raw in keys");
      keys.push_back({KeyName::character, c});
    }
  }
  return keys;
}

std::string notation(Key key) {
  switch (key.name) {
    case KeyName::character:
      if (key.ch == '\t') return "<Tab>";
      if (key.ch == '<') return "<lt>";
      if (key.ch < 0x20 || key.ch >= 0x7F) {
        static constexpr char hex[] = "0123456789ABCDEF";
        return std::string("<x") + hex[key.ch >> 4] + hex[key.ch & 15] + ">";
      }
      return std::string(1, static_cast<char>(key.ch));
    case KeyName::function:
      // Appended, not "<F" + ...: GCC 12's -Wrestrict misfires on a prepend at -O2.
      return std::string("<F").append(std::to_string(key.ch)).append(">");
    case KeyName::ctrl:
      return std::string("<Ctrl+") + static_cast<char>(key.ch) + ">";
    case KeyName::alt:
      return std::string("<Alt+") + std::string(console::glyph(key.ch)) + ">";
    default:
      for (const Named& n : named_keys) {
        if (n.key == key.name) return std::string("<").append(n.name).append(">");
      }
  }
  return "<?>";
}

std::string notation(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) out += notation(k);
  return out;
}

bool Expected::matches(const Screen& screen) const {
  if (!tail) return screen.rows == rows && screen.row == row && screen.col == col;
  const auto n = static_cast<int>(rows.size());
  if (screen.row + 1 < n || screen.col != col || row != n - 1) return false;
  return std::equal(rows.begin(), rows.end(), screen.rows.begin() + (screen.row + 1 - n));
}

bool Case::runs_on(Console c) const {
  return runs_on(c, Host::cuts) || runs_on(c, Host::rewraps);
}

bool Case::runs_on(Console c, Host h) const {
  if (only.empty() && only_hosts.empty()) return true;
  return std::find(only.begin(), only.end(), c) != only.end() ||
         std::find(only_hosts.begin(), only_hosts.end(), OnHost{c, h}) != only_hosts.end();
}

bool Case::stops() const {
  return std::any_of(steps.begin(), steps.end(),
                     [](const Step& s) { return s.kind == Step::Kind::stop; });
}

const Expected* Step::wanted(Host host) const {
  if (screen) return &*screen;
  const auto& kind = host == Host::cuts ? cut : rewrapped;
  return kind ? &*kind : nullptr;
}

namespace {

// "40x8" as a size; "70-30x12" as every width from 70 to 30 at that height, in turn.
bool sizes_of(std::string_view word, std::vector<Size>& out) {
  const std::size_t x = word.find('x');
  if (x == word.npos) return false;
  int rows = 0;
  if (!number(word.substr(x + 1), rows) || rows < 1) return false;
  const std::string_view cols = word.substr(0, x);
  int from = 0;
  int to = 0;
  if (const std::size_t dash = cols.find('-'); dash != cols.npos && dash > 0) {
    if (!number(cols.substr(0, dash), from) || !number(cols.substr(dash + 1), to)) return false;
  } else if (!number(cols, from)) {
    return false;
  } else {
    to = from;
  }
  if (from < 1 || to < 1) return false;
  const int step = to < from ? -1 : 1;
  for (int c = from; c != to + step; c += step) out.push_back({c, rows});
  return true;
}

}  // namespace

std::vector<Case> parse(std::string_view file, std::string_view text) {
  std::vector<Case> cases;
  int line_no = 0;
  Expected* block = nullptr;                    // the screen being read, up to its cursor line
  std::vector<std::string>* history = nullptr;  // the history being read, up to a line not a row
  Size now;                                     // the window's size at this step
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == text.npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fail = [&](const std::string& what) { bad(file, line_no, what); };
    try {
      if (history != nullptr) {
        if (line.ends_with('|')) {
          std::string row(line.substr(0, line.size() - 1));
          row.erase(row.find_last_not_of(' ') + 1);
          history->push_back(std::move(row));
          continue;
        }
        history = nullptr;
      }
      if (block != nullptr) {
        if (line.ends_with('|')) {
          block->rows.emplace_back(line.substr(0, line.size() - 1));
          continue;
        }
        const auto w = words(line);
        if (w.size() == 3 && w[0] == "cursor") {
          if (w[1] == "last") {
            block->row = static_cast<int>(block->rows.size()) - 1;
          } else if (!number(w[1], block->row)) {
            fail("cursor row is not a number");
          }
          if (!number(w[2], block->col)) fail("cursor column is not a number");
          if (block->rows.empty()) fail("a screen with no rows");
          for (const std::string& row : block->rows) {
            if (columns(row) != static_cast<std::size_t>(now.cols)) {
              fail("a row of " + std::to_string(columns(row)) + " cells in a window " +
                   std::to_string(now.cols) + " wide");
            }
          }
          if (!block->tail && block->rows.size() != static_cast<std::size_t>(now.rows)) {
            fail("a screen of " + std::to_string(block->rows.size()) + " rows in a window of " +
                 std::to_string(now.rows));
          }
          if (block->tail && block->row != static_cast<int>(block->rows.size()) - 1) {
            fail("a tail ends at the cursor's row: write \"cursor last <column>\"");
          }
          block = nullptr;
          continue;
        }
        fail("a screen row must end with '|'; the screen ends with its cursor line");
      }
      if (line.empty() || line.starts_with('#')) continue;
      const std::size_t space = line.find(' ');
      const std::string_view word = line.substr(0, space);
      const std::string_view rest = space == line.npos ? "" : line.substr(space + 1);
      if (word == "case") {
        if (rest.empty()) fail("a case needs a name");
        if (!cases.empty() && cases.back().steps.empty()) fail("the case before has no steps");
        cases.push_back({});
        const std::size_t slash = rest.find(" / ");
        cases.back().name = std::string(rest.substr(0, slash));
        if (slash != rest.npos) {
          cases.back().rewrapped_name = std::string(rest.substr(slash + 3));
          const Case& c = cases.back();
          if (c.name.empty() || c.name.find(' ') != c.name.npos || c.rewrapped_name.empty() ||
              c.rewrapped_name.find(' ') != c.rewrapped_name.npos) {
            fail("a case named per kind of host is \"case CUT-NAME / REWRAPPED-NAME\"");
          }
        }
        cases.back().file = std::string(file);
        cases.back().line = line_no;
        now = {};
        continue;
      }
      if (cases.empty()) fail("\"" + std::string(word) + "\" before the first case");
      Case& c = cases.back();
      const auto add = [&](Step::Kind kind, std::string_view notation) -> Step& {
        if (c.cols == 0) fail(std::string(word) + " before the window's size");
        Step step;
        step.kind = kind;
        step.line = line_no;
        step.notation = std::string(notation);
        c.steps.push_back(std::move(step));
        return c.steps.back();
      };
      if (word == "window") {
        const std::size_t x = rest.find('x');
        if (!c.steps.empty()) fail("the window's size before the first step");
        if (x == rest.npos || !number(rest.substr(0, x), c.cols) ||
            !number(rest.substr(x + 1), c.rows) || c.cols < 1 || c.rows < 1) {
          fail("window wants <columns>x<rows>");
        }
        now = {c.cols, c.rows};
      } else if (word == "buffer") {
        const auto w = words(rest);
        if (w.empty() || w.size() > 2 || !number(w[0], c.buffer_rows) ||
            (w.size() == 2 && !number(w[1], c.buffer_top)) || c.buffer_top < 0 ||
            c.buffer_top + c.rows > c.buffer_rows) {
          fail("buffer <rows> [<the window's first row>], the window inside it");
        }
      } else if (word == "only") {
        const std::size_t colon = rest.find(':');
        if (colon == rest.npos || colon + 1 >= rest.size()) fail("only <consoles>: <why>");
        for (const auto w : words(rest.substr(0, colon))) {
          bool found = false;
          for (const auto& [name, on] : hosts_by_name) {
            if (w == name) {
              c.only_hosts.push_back(on);
              found = true;
            }
          }
          if (!found) {
            for (const Console k : consoles(w)) c.only.push_back(k);
          }
        }
        c.why = std::string(rest.substr(colon + 1));
      } else if (word == "keys") {
        add(Step::Kind::keys, rest).keys = parse_keys(rest);
      } else if (word == "find" || word == "every") {
        const bool find = word == "find";
        Step& step =
            add(find ? Step::Kind::find : Step::Kind::every,
                (find ? "(halving 1-" : "(1 to ") + std::string(rest.substr(rest.find('-') + 1)) +
                    (find ? ")" : ", each with Enter)"));
        int& n = find ? step.find : step.every;
        if (!rest.starts_with("1-") || !number(rest.substr(2), n) || n < 1) {
          fail(std::string(word) + " 1-<N>");
        }
        if (!find) {
          for (int i = 1; i <= n; ++i) {
            for (const char d : std::to_string(i))
              step.keys.push_back({KeyName::character, static_cast<unsigned char>(d)});
            step.keys.push_back({KeyName::enter, 0});
          }
        }
      } else if (word == "resize" || word == "drag") {
        Step& step = add(Step::Kind::resize, std::string(word) + " " + std::string(rest));
        for (const auto w : words(rest)) {
          if (w == "redrawn") {
            step.redrawn = true;
          } else if (word == "drag" && w.ends_with("ms") &&
                     number(w.substr(0, w.size() - 2), step.gap_ms)) {
            // the gap between the sizes
          } else if (step.redrawn || !sizes_of(w, step.sizes)) {
            fail(std::string(word) + " wants <columns>x<rows> ..." +
                 (word == "drag" ? " [<gap>ms]" : "") + " [redrawn]");
          }
        }
        if (step.sizes.empty() || (word == "resize" && step.sizes.size() != 1) ||
            (word == "drag" && step.sizes.size() < 2)) {
          fail(word == "resize" ? "resize <columns>x<rows> [redrawn]"
                                : "a drag goes through two sizes or more");
        }
        now = step.sizes.back();
      } else if (word == "stop" || word == "continue") {
        if (!rest.empty()) fail(std::string(word) + " takes nothing after it");
        add(word == "stop" ? Step::Kind::stop : Step::Kind::resume, word);
      } else if (word == "output") {
        Step& step = add(Step::Kind::output, "output " + std::string(rest));
        for (const Key& k : parse_keys(rest)) {
          if (k.name != KeyName::character) fail("output is characters: " + notation(k));
          step.text += static_cast<char>(k.ch);
        }
      } else if (word == "host") {
        Step& step = add(Step::Kind::host, "host " + std::string(rest));
        for (const auto w : words(rest)) step.host_words.emplace_back(w);
        if (step.host_words.empty()) fail("host <what the host does>");
        // Its last word may give the window's new size.
        std::vector<Size> size;
        if (sizes_of(step.host_words.back(), size) && size.size() == 1) now = size.front();
      } else if (word == "screen" || word == "tail" || word == "cut" || word == "rewrapped") {
        if (c.cols == 0) fail("a screen before the window's size");
        const bool tail = word == "tail" || rest == "tail";
        if (!rest.empty() && (rest != "tail" || word == "screen" || word == "tail")) {
          fail("\"" + std::string(word) + "\" takes nothing after it but \"tail\"");
        }
        const auto slot = [&](Step& s) -> std::optional<Expected>& {
          return word == "cut" ? s.cut : word == "rewrapped" ? s.rewrapped : s.screen;
        };
        if (c.steps.empty() || slot(c.steps.back()) || c.steps.back().exit ||
            (word == "screen" || word == "tail" ? c.steps.back().checked()
                                                : bool(c.steps.back().screen))) {
          Step step;  // the screen before any key, or after a step already checked
          step.line = line_no;
          c.steps.push_back(std::move(step));
        }
        slot(c.steps.back()) = Expected{tail, {}, 0, 0};
        block = &*slot(c.steps.back());
      } else if (word == "history") {
        if (c.steps.empty() || c.steps.back().history) fail("history after a step, once");
        c.steps.back().history_on = consoles(rest);
        c.steps.back().history.emplace();
        history = &*c.steps.back().history;
      } else if (word == "exit") {
        int status = 0;
        if (c.steps.empty() || !number(rest, status)) fail("exit <status> after a step");
        c.steps.back().exit = status;
      } else {
        fail("unknown word \"" + std::string(word) + "\"");
      }
    } catch (const BadCase& e) {
      const std::string what = e.what();
      if (what.starts_with(std::string(file) + ":")) throw;
      bad(file, line_no, what);
    }
  }
  if (block != nullptr) bad(file, line_no, "the last screen has no cursor line");
  if (!cases.empty() && cases.back().steps.empty())
    bad(file, line_no, "the last case has no steps");
  for (const Case& c : cases) {
    if (c.rows == 0) bad(file, c.line, "case " + c.name + " has no window");
    for (const Step& s : c.steps) {
      if (bool(s.cut) != bool(s.rewrapped)) {
        bad(file, s.line, "a step with a screen for one kind of host needs one for the other");
      }
    }
  }
  return cases;
}

Case parse_one(std::string_view text) {
  auto cases = parse("(text)", text);
  if (cases.size() != 1) throw BadCase("not one case");
  return cases.front();
}

std::vector<Case> cases_for(Console c) {
  std::vector<Case> out;
  for (Case& k : all_cases()) {
    if (k.runs_on(c)) out.push_back(std::move(k));
  }
  return out;
}

std::vector<Case> cases_for(Console c, Host h) {
  std::vector<Case> out;
  for (Case& k : all_cases()) {
    if (!k.runs_on(c, h)) continue;
    if (h == Host::rewraps && !k.rewrapped_name.empty()) k.name = k.rewrapped_name;
    out.push_back(std::move(k));
  }
  return out;
}

std::size_t columns(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string framed(const Screen& screen) {
  std::string out;
  for (const std::string& row : screen.rows) out += row + "|\n";
  out += "cursor " + std::to_string(screen.row) + " " + std::to_string(screen.col) + "\n";
  return out;
}

std::string side_by_side(const Expected& expected, const Screen& actual) {
  // Expected rows stand beside the console's rows they are compared with.
  const auto n = static_cast<int>(expected.rows.size());
  const int first = expected.tail ? actual.row + 1 - n : 0;
  std::size_t width = 8;
  for (const auto& r : expected.rows) width = std::max(width, columns(r) + 1);
  std::ostringstream out;
  const auto pad = [&](const std::string& s) {
    return s + std::string(width + 2 - std::min(width + 2, columns(s)), ' ');
  };
  out << pad("expected") << "   "
      << "on this console\n";
  const int total = std::max(static_cast<int>(actual.rows.size()), first + n);
  for (int r = std::min(0, first); r < total; ++r) {
    const int e = r - first;
    const std::string left =
        e >= 0 && e < n ? expected.rows[static_cast<std::size_t>(e)] + "|" : "";
    const std::string right = r >= 0 && r < static_cast<int>(actual.rows.size())
                                  ? actual.rows[static_cast<std::size_t>(r)] + "|"
                                  : "";
    const bool same = e < 0 || e >= n || left == right;
    out << pad(left) << (same ? "   " : " ≠ ") << right << "\n";
  }
  const std::string cursor_expected =
      "cursor " + std::to_string(first + expected.row) + " " + std::to_string(expected.col);
  const std::string cursor_actual =
      "cursor " + std::to_string(actual.row) + " " + std::to_string(actual.col);
  out << pad(cursor_expected) << (cursor_expected == cursor_actual ? "   " : " ≠ ") << cursor_actual
      << "\n";
  return out.str();
}

}  // namespace conformance
