// The plain-stream console writes once for each read of its input, on POSIX counted through
// a packet-mode pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/stream_console.hpp"
#include "packet_pipe.hpp"

namespace {

// Output into a pipe in packet mode: every write(2) is one read of the pipe.
TEST(StreamWakeups, OneWriteBeforeEachReadOfTheInput) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  if (!open_packet_pipe(out)) GTEST_SKIP() << "no packet-mode pipes here";
  const auto writes = [&out] { return packets(out[0]); };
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
