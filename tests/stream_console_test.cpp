#include "console/stream_console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

namespace {

// A StreamConsole between two pipes: the test writes its input and reads its output.
class Streams : public ::testing::Test {
 protected:
  Streams() : in_{opened()}, out_{opened()}, console{in_[0], out_[1]} {}
  ~Streams() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  void input(const std::string& text, bool then_close = true) {
    ASSERT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (then_close) {
      close(in_[1]);
      in_[1] = -1;
    }
  }
  std::string output() {
    close(out_[1]);
    out_[1] = -1;
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(out_[0], chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

  static std::array<int, 2> opened() {
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(pipe(fds.data()), 0);
    return fds;
  }

  std::array<int, 2> in_;
  std::array<int, 2> out_;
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

TEST_F(Streams, OutputIsTheBareTextWithLineFeeds) {
  console.clear_window();
  console.write("Enter A Guess: ");
  console.write_number(-12);
  console.end_line();
  EXPECT_EQ(output(), "Enter A Guess: -12\n");
  EXPECT_FALSE(console.error());
}

TEST_F(Streams, AWriteToAClosedPipeIsAnError) {
  close(out_[0]);
  out_[0] = -1;
  signal(SIGPIPE, SIG_IGN);
  console.write("x");
  EXPECT_TRUE(console.error());
}

}  // namespace
