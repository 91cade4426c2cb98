/*
 * Runs the game on a thread of its own against a window in memory, while the test's thread types
 * keys and looks at the result. Keys pass through a queue under one mutex, and one condition
 * variable signals both new keys and a game that has run out of them. Screens are read only once
 * the game is idle or over, as drawing itself takes no lock. Between the game and its window sits
 * a console that records each line read with its answer.
 */
#include "tests/conformance/memory_player.hpp"

#include "console/charset.hpp"
#include "console/console.hpp"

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

// The memory window, its key reads served from the player's queue.
class MemoryPlayer::Window final : public console::Window {
 public:
  Window(MemoryPlayer& player, console::Size size) : player_(player), memory_(size) {}

  console::Size size() const override { return memory_.size(); }
  void clear() override { memory_.clear(); }
  void draw(console::Position p, unsigned char ch) override { memory_.draw(p, ch); }
  void scroll_up() override { memory_.scroll_up(); }
  void set_cursor(console::Position p) override { memory_.set_cursor(p); }
  void flush() override { memory_.flush(); }
  bool failed() const override { return failed_; }
  console::Key read_key() override {
    std::unique_lock lock(player_.mutex_);
    // Keys still queued are served even after the end is set; only an empty queue then gives
    // end_of_input. Setting waiting_ before the notify is what lets wait_idle see that the game
    // has used up its keys.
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
    const console::Key k = player_.keys_.front();
    player_.keys_.pop_front();
    return k;
  }

  const console::MemoryWindow& memory() const { return memory_; }

 private:
  MemoryPlayer& player_;
  console::MemoryWindow memory_;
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

MemoryPlayer::MemoryPlayer(int rows, int cols, game::TickSource tick)
    : window_(std::make_unique<Window>(*this, console::Size{rows, cols})) {
  // Started in the body, when the window, the queue and the mutex exist, because the thread uses
  // them at once. tick is copied, as the parameter is gone once the constructor returns.
  game_ = std::thread([this, tick] {
    console::WindowConsole inner(*window_);
    Tap console(inner, reads_);
    try {
      game::play(console, tick);
    } catch (const console::Failure&) {
      // the end of the keys: the case is over
    }
    std::lock_guard lock(mutex_);
    // ended_ is already true here if the destructor cut the game short, so this has to be read
    // before the next line sets it. Only a game that ended by itself counts as finished.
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
  for (const Key& k : keys) keys_.push_back(memory_key(k));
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

std::string MemoryPlayer::state() {
  std::unique_lock lock(mutex_);
  if (finished_) return "the game has ended\n";
  if (!keys_.empty()) return std::to_string(keys_.size()) + " keys not taken\n";
  return "";
}

}  // namespace conformance
