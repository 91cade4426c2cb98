#include "tests/conformance/memory_player.hpp"

#include "console/charset.hpp"
#include "console/console.hpp"
#include "tests/conformance/host_model.hpp"

namespace conformance {

console::Key memory_key(Key key) {
  using console::KeyKind;
  switch (key.name) {
    case KeyName::character:
      return console::character(key.ch);
    case KeyName::enter:
    case KeyName::keypad_enter:
      return console::key(KeyKind::enter);
    case KeyName::backspace:
      return console::key(KeyKind::backspace);
    case KeyName::escape:
      return console::key(KeyKind::escape);
    case KeyName::left:
      return console::key(KeyKind::left);
    case KeyName::right:
      return console::key(KeyKind::right);
    case KeyName::home:
      return console::key(KeyKind::home);
    case KeyName::end:
      return console::key(KeyKind::end);
    case KeyName::keypad_slash:
      return console::key(KeyKind::keypad_slash);
    case KeyName::up:
    case KeyName::down:
    case KeyName::page_up:
    case KeyName::page_down:
    case KeyName::insert:
    case KeyName::del:
    case KeyName::function:
    case KeyName::alt:
      return console::key(KeyKind::ignored);
    case KeyName::ctrl:
      switch (key.ch) {
        case '[':
          return console::key(KeyKind::escape);
        case 'H':
          return console::key(KeyKind::backspace);
        case 'M':
          return console::key(KeyKind::enter);
        case 'C':
        case '\\':
        case 'J':
          // Interrupts, and Ctrl+J, which ends the line on a terminal and is a typed line feed
          // on Windows.
          break;
        default:
          // The code Ctrl makes of the key is its low five bits: 'A', 0x41, gives 1, and '@' gives
          // 0.
          return console::character(static_cast<unsigned char>(key.ch & 0x1F));
      }
      break;
    case KeyName::ctrl_enter:
      return console::character('\n');  // as on Windows, the one console that has the key
  }
  throw BadCase(notation(key) + " means something else on each platform");
}

// The memory window, its key reads served from the player's queue; the changes of size
// queued among the keys are played as the player's kind of host plays them.
class MemoryPlayer::Window final : public console::Window {
 public:
  Window(MemoryPlayer& player, console::Size size)
      : player_(player), memory_(size), kept_(static_cast<std::size_t>(size.rows)) {}

  console::Size size() const override { return memory_.size(); }
  void clear() override {
    if (player_.host_ == Host::rewraps && !player_.windows_) {
      // The rows up to the last one written go into the history, and neither they nor the
      // rows above them are taken back. A window with nothing written keeps its history as
      // it was: a taller window still takes back the rows scrolled off before.
      const std::vector<std::string> rows = memory_.rows();
      std::size_t used = rows.size();
      while (used > 0 && kept_[used - 1].used == 0) --used;
      for (std::size_t r = 0; r < used; ++r)
        history_.push_back({rows[r], kept_[r].wrapped, kept_[r].used, {}});
      if (used > 0) pullable_ = 0;
    }
    // The Windows console host knows its rows by their place in the buffer, not what moved.
    if (!player_.windows_) kept_.assign(kept_.size(), {});
    memory_.clear();
  }
  void draw(console::Position p, unsigned char ch) override {
    Kept& row = kept_[static_cast<std::size_t>(p.row)];
    // A row the host wrapped stays wrapped, whatever is drawn over it: tmux joins it to the
    // next again even where the console went on from it with CR LF.
    row.used = std::max(row.used, static_cast<std::size_t>(p.col) + 1);
    memory_.draw(p, ch);
  }
  void scroll_up() override {
    if (player_.host_ == Host::rewraps && !player_.windows_) {
      history_.push_back({memory_.rows().front(), kept_.front().wrapped, kept_.front().used, {}});
      ++pullable_;
    }
    if (!player_.windows_) {
      kept_.erase(kept_.begin());
      kept_.emplace_back();
    }
    memory_.scroll_up();
  }
  void set_cursor(console::Position p) override {
    // The Windows console's window moves the cursor only from where it last put it; of a
    // change not looked at yet it knows nothing.
    if (!unseen_) memory_.set_cursor(p);
  }
  void flush() override { memory_.flush(); }
  bool failed() const override { return failed_; }
  std::optional<console::Resize> take_resize() override { return std::exchange(resize_, {}); }
  // As the Windows console's window reads its cells back; a NUL is written there as a blank.
  std::optional<bool> shows(console::Position p, std::string_view text) const override {
    if (!player_.windows_) return std::nullopt;
    const console::Size size = memory_.size();
    if (p.row < 0 || p.row >= size.rows || p.col < 0 || p.col > size.cols ||
        static_cast<std::size_t>(size.cols - p.col) < text.size()) {
      return false;
    }
    const std::string row = memory_.rows()[static_cast<std::size_t>(p.row)];
    const auto shown = [](char c) { return c == '\0' ? ' ' : c; };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (shown(row[static_cast<std::size_t>(p.col) + i]) != shown(text[i])) return false;
    }
    return true;
  }
  console::Key read_key() override {
    std::unique_lock lock(player_.mutex_);
    for (;;) {
      while (player_.keys_.empty() && !player_.ended_) {
        player_.waiting_ = true;
        player_.changed_.notify_all();
        player_.changed_.wait(lock);
      }
      player_.waiting_ = false;
      if (player_.keys_.empty()) {
        failed_ = true;
        return console::key(console::KeyKind::end_of_input);
      }
      Queued next = std::move(player_.keys_.front());
      player_.keys_.pop_front();
      switch (next.what) {
        case Queued::What::key:
          // The Windows console's window looks at the console only before a key that means
          // something: a change is taken there, and the key after it.
          if (unseen_ && next.key.kind != console::KeyKind::ignored) {
            resize_ = std::exchange(unseen_, std::nullopt);
            player_.keys_.push_front(std::move(next));
            return console::key(console::KeyKind::ignored);
          }
          return next.key;
        case Queued::What::resize:
          resize(next.sizes);
          if (player_.windows_) {
            // Nothing wakes its read: of changes with no such key between, it sees the last.
            unseen_ = std::exchange(resize_, std::nullopt);
            break;
          }
          // The host wakes the read as a key that means nothing, as a terminal's signal does.
          return console::key(console::KeyKind::ignored);
        case Queued::What::resume:
          memory_.stop_and_continue(memory_.rows(), memory_.cursor());
          memory_.read_key();
          resize_ = memory_.take_resize();
          return console::key(console::KeyKind::ignored);
        case Queued::What::output:
          output(next.text);
          break;
      }
    }
  }

  const console::MemoryWindow& memory() const { return memory_; }
  std::vector<std::string> history() const {
    std::vector<std::string> rows;
    for (const HostRow& row : history_) {
      rows.push_back(row.cells.substr(0, row.cells.find_last_not_of(' ') + 1));
    }
    return rows;
  }

 private:
  struct Kept {
    bool wrapped = false;
    std::size_t used = 0;
    std::string left;  // the Windows console host: the cells as it last left them
  };

  void resize(const std::vector<Size>& sizes) {
    HostScreen s;
    const std::vector<std::string> rows = memory_.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      s.rows.push_back({rows[r], kept_[r].wrapped, kept_[r].used, kept_[r].left});
    }
    s.windows = player_.windows_;
    s.below = std::move(below_);
    s.row = memory_.cursor().row;
    s.col = memory_.cursor().col;
    s.history = std::move(history_);
    s.pullable = pullable_;
    s.rewrapper = player_.rewrapper_;
    // What a terminal that sees every size of a drag tells: the narrowest width, and how far
    // the fewest rows let the host move its rows.
    const console::Size before = memory_.size();
    int narrowest = before.cols;
    int fewest = before.rows;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      conformance::resize(s, player_.host_, sizes[i]);
      if (player_.told_ == Told::every_size || i == 0 || i + 1 == sizes.size()) {
        narrowest = std::min(narrowest, sizes[i].cols);
        fewest = std::min(fewest, sizes[i].rows);
      }
    }
    // No answer: the game goes on from its own cursor, kept inside the window.
    const console::Size now{static_cast<int>(s.rows.size()),
                            static_cast<int>(s.rows.front().cells.size())};
    const console::Position answer =
        s.cursor_lost ? console::Position{std::min(memory_.cursor().row, now.rows - 1),
                                          std::min(memory_.cursor().col, now.cols - 1)}
                      : console::Position{s.row, s.col};
    std::vector<std::string> cells;
    kept_.clear();
    for (HostRow& row : s.rows) {
      cells.push_back(std::move(row.cells));
      kept_.push_back({row.wrapped, row.used, std::move(row.left)});
    }
    const bool told = player_.told_ != Told::last_only;
    memory_.resize(std::move(cells), answer, told ? std::optional<int>(narrowest) : std::nullopt);
    memory_.read_key();
    resize_ = memory_.take_resize();
    if (told) {
      resize_->row_moves = console::RowMoves{before.rows - fewest, resize_->size.rows - fewest};
    } else {
      resize_->row_moves.reset();
    }
    history_ = std::move(s.history);
    pullable_ = s.pullable;
    below_ = std::move(s.below);
  }

  // Another program's text from the cursor: CR, LF, and characters that wrap at the edge.
  void output(const std::string& text) {
    const console::Size size = memory_.size();
    console::Position at = memory_.cursor();
    const auto line_feed = [&] {
      if (at.row + 1 < size.rows) {
        ++at.row;
      } else {
        scroll_up();
      }
    };
    for (const char c : text) {
      if (c == '\r') {
        at.col = 0;
      } else if (c == '\n') {
        line_feed();
      } else {
        if (at.col == size.cols) {
          kept_[static_cast<std::size_t>(at.row)].wrapped = true;
          at.col = 0;
          line_feed();
        }
        Kept& row = kept_[static_cast<std::size_t>(at.row)];
        row.used = std::max(row.used, static_cast<std::size_t>(at.col) + 1);
        memory_.draw(at, static_cast<unsigned char>(c));
        ++at.col;
      }
    }
    memory_.set_cursor({at.row, std::min(at.col, size.cols - 1)});
  }

  MemoryPlayer& player_;
  console::MemoryWindow memory_;
  std::vector<Kept> kept_;  // of each row in the window
  std::vector<HostRow> history_;
  std::vector<HostRow> below_;
  std::size_t pullable_ = 0;
  std::optional<console::Resize> resize_;
  std::optional<console::Resize> unseen_;  // the Windows console's: not yet looked at
  bool failed_ = false;
};

// The game's console, noting what the game reads and what it answers.
class MemoryPlayer::Tap final : public console::Console {
 public:
  Tap(console::Console& inner, std::vector<Read>& reads) : inner_(inner), reads_(reads) {}
  void clear_window() override {
    answered();
    inner_.clear_window();
  }
  void write(std::string_view text) override {
    // Only the first text written after a line is its reply. It has to be stored before answered
    // clears pending_.
    if (pending_) reads_.back().reply = std::string(text);
    answered();
    inner_.write(text);
  }
  void end_line() override {
    answered();
    inner_.end_line();
  }
  std::string read_line() override {
    answered();
    std::string line = inner_.read_line();
    reads_.push_back({line, "", 0});
    pending_ = true;
    return line;
  }
  void send_held() override { inner_.send_held(); }
  bool error() const override { return inner_.error(); }

 private:
  // Closes the last read at the first console call after it, when the game has dealt with the
  // line, and notes the secret of that moment.
  void answered() {
    if (pending_) reads_.back().secret = game::ANSWER;
    pending_ = false;
  }
  console::Console& inner_;
  std::vector<Read>& reads_;
  bool pending_ = false;
};

MemoryPlayer::MemoryPlayer(int rows, int cols, game::TickSource tick, Host host, Told told,
                           Rewrapper rewrapper, std::optional<Console> as)
    : host_(host),
      told_(told),
      rewrapper_(rewrapper),
      windows_(as == Console::windows),
      window_(std::make_unique<Window>(*this, console::Size{rows, cols})) {
  game_ = std::thread([this, tick] {
    console::WindowConsole inner(*window_);
    Tap console(inner, reads_);
    try {
      game::play(console, tick);
    } catch (const console::Failure&) {
      // the end of the keys: the case is over
    }
    std::lock_guard lock(mutex_);
    finished_ = !ended_;
    ended_ = true;
    changed_.notify_all();
  });
}

MemoryPlayer::~MemoryPlayer() {
  {
    // The lock is released before the join: the game's thread needs it to wake up and to finish,
    // and would otherwise never end.
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  game_.join();
}

void MemoryPlayer::type(const std::vector<Key>& keys) {
  std::lock_guard lock(mutex_);
  for (const Key& k : keys) keys_.push_back({Queued::What::key, memory_key(k), {}, {}});
  changed_.notify_all();
}

void MemoryPlayer::wait_idle(std::unique_lock<std::mutex>& lock) {
  // Both halves are needed. Just after type, waiting_ is still true from the last read, but the
  // queue is not empty; when the last key has been taken the queue is empty, but waiting_ stays
  // false until the game asks for another.
  changed_.wait(lock, [&] { return (waiting_ && keys_.empty()) || ended_; });
}

Screen MemoryPlayer::settle(const std::function<bool(const Screen&)>& done) {
  std::unique_lock lock(mutex_);
  wait_idle(lock);
  Screen s;
  for (const std::string& row : window_->memory().rows()) {
    std::string shown;
    // The window holds one byte per cell; glyph turns it into the UTF-8 that the case files are
    // written in.
    for (const unsigned char c : row) shown += console::glyph(c);
    s.rows.push_back(shown);
  }
  s.row = window_->memory().cursor().row;
  s.col = window_->memory().cursor().col;
  done(s);  // the game is idle: the screen will not change without keys
  return s;
}

std::optional<int> MemoryPlayer::exit_status() {
  std::unique_lock lock(mutex_);
  wait_idle(lock);
  if (finished_) return 0;
  return std::nullopt;
}

void MemoryPlayer::act(const Step& step) {
  std::unique_lock lock(mutex_);
  switch (step.kind) {
    case Step::Kind::resize:
      keys_.push_back({Queued::What::resize, {}, step.sizes, {}});
      break;
    case Step::Kind::stop:
      return;  // nothing shows until the continue
    case Step::Kind::resume:
      keys_.push_back({Queued::What::resume, {}, {}, {}});
      break;
    case Step::Kind::output:
      keys_.push_back({Queued::What::output, {}, {}, step.text});
      break;
    default:
      throw BadCase("the in-memory window cannot play \"" + step.notation + "\"");
  }
  changed_.notify_all();
  wait_idle(lock);
}

std::optional<std::vector<std::string>> MemoryPlayer::history() {
  if (host_ != Host::rewraps) return std::nullopt;
  std::unique_lock lock(mutex_);
  wait_idle(lock);
  return window_->history();
}

std::string MemoryPlayer::state() {
  std::unique_lock lock(mutex_);
  if (finished_) return "the game has ended\n";
  if (!keys_.empty()) return std::to_string(keys_.size()) + " keys not taken\n";
  return "";
}

}  // namespace conformance
