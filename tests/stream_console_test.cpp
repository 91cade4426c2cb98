#include "console/stream_console.hpp"

#include <fcntl.h>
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
  // What the console wrote, held output included.
  std::string output() {
    console.send_held();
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
  EXPECT_FALSE(console.error());  // not tried yet
  console.send_held();
  EXPECT_TRUE(console.error());
  EXPECT_STREQ(console.error_text(), "Input/output error");
}

TEST_F(Streams, AHeldWriteThatFailsBeforeAReadIsAnError) {
  close(out_[0]);
  out_[0] = -1;
  signal(SIGPIPE, SIG_IGN);
  input("line\n");
  console.write("Enter A Guess: ");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_TRUE(console.error());
  EXPECT_STREQ(console.error_text(), "Input/output error");
}

// Output into a pipe in packet mode: every write(2) is one read of the pipe.
TEST(StreamWakeups, OneWriteBeforeEachReadOfTheInput) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  if (pipe2(out, O_DIRECT | O_NONBLOCK) != 0) GTEST_SKIP() << "no packet-mode pipes here";
  const auto writes = [&out] {
    std::vector<std::string> got;
    char packet[4096];
    ssize_t n;
    while ((n = read(out[0], packet, sizeof packet)) > 0) {
      got.emplace_back(packet, static_cast<std::size_t>(n));
    }
    return got;
  };
  {
    console::StreamConsole console(in[0], out[1]);
    console.write("Enter A Guess: ");
    EXPECT_EQ(writes(), std::vector<std::string>{});
    ASSERT_EQ(::write(in[1], "12\n34\n5", 7), 7);
    EXPECT_EQ(console.read_line(), "12");
    EXPECT_EQ(writes(), std::vector<std::string>{"Enter A Guess: "});
    console.write("Too Low!");
    console.end_line();
    console.write("Enter A Guess: ");
    // Already read: no wait, no write.
    EXPECT_EQ(console.read_line(), "34");
    console.write("Too High!");
    console.end_line();
    console.write("Enter A Guess: ");
    EXPECT_EQ(writes(), std::vector<std::string>{});
    // The rest of the line is still to come: a read, so a write first.
    ASSERT_EQ(::write(in[1], "6\n", 2), 2);
    EXPECT_EQ(console.read_line(), "56");
    EXPECT_EQ(writes(),
              std::vector<std::string>{"Too Low!\nEnter A Guess: Too High!\nEnter A Guess: "});
    console.write("bye");
    EXPECT_EQ(writes(), std::vector<std::string>{});
  }
  EXPECT_EQ(writes(), std::vector<std::string>{"bye"});
  for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

}  // namespace
