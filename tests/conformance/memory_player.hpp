#pragma once

// The game on the in-memory window: the reference console. The game runs on a thread of
// its own, which the player holds at each wait for a key until the next keys are typed.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/memory_window.hpp"
#include "game/game.hpp"
#include "tests/conformance/host_model.hpp"
#include "tests/conformance/player.hpp"

namespace conformance {

// The PC keyboard's meaning of a key, as the memory window takes it. The interrupts and
// Ctrl+J, whose meaning differs between the platforms, have none: BadCase.
console::Key memory_key(Key key);

class MemoryPlayer final : public Player {
 public:
  // host: what the window does with its rows when it changes size.
  // told: what the game is told of a drag's sizes, as on the console it stands for.
  // rewrapper: where its rewrap leaves the window and the cursor.
  // as: the console it stands for, where that console's hosts move rows otherwise than a
  // terminal's (the Windows console: host_model.hpp), and its window reads its cells back.
  MemoryPlayer(int rows, int cols, game::TickSource tick, Host host = Host::cuts,
               Told told = Told::every_size, Rewrapper rewrapper = Rewrapper::keeps_cursor,
               std::optional<Console> as = std::nullopt);
  ~MemoryPlayer() override;  // a game still waiting is ended by the end of its input

  void type(const std::vector<Key>& keys) override;
  Screen settle(const std::function<bool(const Screen&)>& done) override;
  std::optional<int> exit_status() override;
  std::string state() override;
  Host host() const override { return host_; }
  void act(const Step& step) override;
  std::optional<std::vector<std::string>> history() override;

  // Every line the game read, in order, with the first text it wrote after it (a guess's
  // verdict, or nothing) and the secret then.
  struct Read {
    std::string line;
    std::string reply;
    std::int32_t secret = 0;
  };
  // Safe to look at while the game waits (after settle()).
  const std::vector<Read>& reads() const { return reads_; }

 private:
  class Window;
  class Tap;
  void wait_idle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  // A key, or what the host does when the game's read reaches it.
  struct Queued {
    enum class What { key, resize, resume, output } what = What::key;
    console::Key key{};
    std::vector<Size> sizes;
    std::string text;
  };
  std::deque<Queued> keys_;
  Host host_;
  Told told_;
  Rewrapper rewrapper_;
  bool windows_;          // stands for the Windows console
  bool waiting_ = false;  // the game waits for a key and none is queued
  bool ended_ = false;
  bool finished_ = false;  // the game returned: the player said no
  std::unique_ptr<Window> window_;
  std::vector<Read> reads_;
  std::thread game_;
};

}  // namespace conformance
