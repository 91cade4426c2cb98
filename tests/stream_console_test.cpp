#include "console/stream_console.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

using console::StreamHandle;

// The platform's pipes, as the test's own ends see them.
#ifdef _WIN32
const StreamHandle closed = nullptr;
std::array<StreamHandle, 2> open_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  return {read_end, write_end};
}
void close_end(StreamHandle h) {
  CloseHandle(h);
}
bool put(StreamHandle h, const std::string& text) {
  DWORD n = 0;
  return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
         n == text.size();
}
long get(StreamHandle h, char* buffer, std::size_t size) {
  DWORD n = 0;
  return ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr) ? static_cast<long>(n) : 0;
}
const char* const line_end = "\r\n";
#else
const StreamHandle closed = -1;
std::array<StreamHandle, 2> open_pipe() {
  std::array<int, 2> fds{-1, -1};
  EXPECT_EQ(pipe(fds.data()), 0);
  // A write to a closed pipe is to fail, as the game's start-up arranges.
  signal(SIGPIPE, SIG_IGN);
  return fds;
}
void close_end(StreamHandle fd) {
  close(fd);
}
bool put(StreamHandle fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}
long get(StreamHandle fd, char* buffer, std::size_t size) {
  return static_cast<long>(read(fd, buffer, size));
}
const char* const line_end = "\n";
#endif

// A StreamConsole between two pipes: the test writes its input and reads its output.
class Streams : public ::testing::Test {
 protected:
  Streams() : in_{open_pipe()}, out_{open_pipe()}, console{in_[0], out_[1]} {}
  ~Streams() override {
    for (StreamHandle h : {in_[0], in_[1], out_[0], out_[1]}) {
      if (h != closed) close_end(h);
    }
  }
  void input(const std::string& text, bool then_close = true) {
    ASSERT_TRUE(put(in_[1], text));
    if (then_close) close_now(in_[1]);
  }
  // What the console wrote, held output included.
  std::string output() {
    console.send_held();
    close_now(out_[1]);
    std::string text;
    char chunk[256];
    long n;
    while ((n = get(out_[0], chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }
  static void close_now(StreamHandle& h) {
    close_end(h);
    h = closed;
  }

  std::array<StreamHandle, 2> in_;
  std::array<StreamHandle, 2> out_;
  console::StreamConsole console;
};

TEST_F(Streams, LinesEndAtLineFeedWithACarriageReturnBeforeItDropped) {
  input("one\ntwo\r\n\nlast");
  EXPECT_EQ(console.read_line(), "one");
  EXPECT_EQ(console.read_line(), "two");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(console.read_line(), "last");
  EXPECT_FALSE(console.error());
  EXPECT_EQ(console.read_line(), "");
  EXPECT_TRUE(console.error());
}

TEST_F(Streams, ALongLineKeepsItsFirstCharactersAndTheNextLineIsIntact) {
  input(std::string(300, '7') + "\r\n" + std::string(254, '8') + "\r\nnext\n");
  EXPECT_EQ(console.read_line(), std::string(254, '7'));
  EXPECT_EQ(console.read_line(), std::string(254, '8'));
  EXPECT_EQ(console.read_line(), "next");
}

TEST_F(Streams, ReadCharTakesTheFirstCharacterOrCarriageReturn) {
  input("yes\n\n");
  EXPECT_EQ(console.read_char(), 'y');
  EXPECT_EQ(console.read_char(), '\r');
}

TEST_F(Streams, OutputIsTheBareTextWithThePlatformsLineEnds) {
  console.clear_window();
  console.write("Enter A Guess: ");
  console.write_number(-12);
  console.end_line();
  EXPECT_EQ(output(), std::string("Enter A Guess: -12") + line_end);
  EXPECT_FALSE(console.error());
}

TEST_F(Streams, AWriteToAClosedPipeIsAnError) {
  close_now(out_[0]);
  console.write("x");
  EXPECT_FALSE(console.error());  // not tried yet
  console.send_held();
  EXPECT_TRUE(console.error());
  EXPECT_STREQ(console.error_text(), "Input/output error");
}

TEST_F(Streams, AHeldWriteThatFailsBeforeAReadIsAnError) {
  close_now(out_[0]);
  input("line\n");
  console.write("Enter A Guess: ");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_TRUE(console.error());
  EXPECT_STREQ(console.error_text(), "Input/output error");
}

}  // namespace
