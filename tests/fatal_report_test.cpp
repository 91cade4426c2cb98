// Runs fault_program, which fails on purpose, and checks the fatal error report it leaves on
// standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/posix/alternate_stack.hpp"
#include "tests/address_sanitizer.hpp"
#include "tests/emulator.hpp"
#include "tests/run_program.hpp"

namespace {

// Runs a program of the build, through the emulator when there is one.
Outcome run_built(const std::vector<std::string>& args) {
  const Command command(args[0], {args.begin() + 1, args.end()});
  return run_program(command.words());
}

// The text's lines, each without its LF; text that does not end in LF gives a last line
// of "<no LF>".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  if (start != text.size()) lines.push_back("<no LF>");
  return lines;
}

struct FaultCase {
  std::vector<std::string> args;
  std::string failure;  // the report's second line, without its line end
  // The failure is found in the C or C++ run-time: the trace starts there, with frames that
  // differ from one processor and library build to the next.
  bool in_runtime;
  // The routine named by addr2line for each back-trace line in the executable, the last
  // ones of the trace.
  std::vector<std::string> routines;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.args[0];
}

const std::vector<std::string> recursion_trace(17, "recurse");

// Half the address space: more than the C library hands out, whatever the pointer width.
const std::string too_much = std::to_string(std::size_t{1} << (8 * sizeof(void*) - 1));

#if defined(__arm__)
// On 32-bit ARM the C library and the C++ run-time keep no unwind table for their routines
// that cannot throw (libstdc++'s terminate, libgcc's division routines, raise), so a trace
// that starts in one ends there.
const std::vector<std::string> after_runtime_routines = {};
#else
const std::vector<std::string> after_runtime_routines = {"run_fault"};
#endif

const FaultCase cases[] = {
    {{"null-write"}, "EAccessViolation : Access violation", false, {"run_fault"}},
#if defined(__x86_64__) || defined(__i386__) || defined(__s390x__)
    // These processors trap on an integer division by zero.
    {{"divide"}, "EDivByZero : Division by zero", false, {"run_fault"}},
#elif defined(__arm__)
    // Without a divide instruction, the run-time's division routine raises SIGFPE.
    {{"divide"}, "EDivByZero : Division by zero", true, after_runtime_routines},
#else
    // Division by zero gives a value here (AArch64, POWER, RISC-V): the fault is sent.
    {{"fpe-sent"}, "EDivByZero : Division by zero", true, {"run_fault"}},
#endif
    {{"alloc", too_much}, "EOutOfMemory : Out of memory", true, {"run_fault"}},
    // At most 16 callers follow the faulting address.
    {{"recurse"}, "EStackOverflow : Stack overflow", false, recursion_trace},
    // Where the kernel gives no signal frame size, the stack is still big enough.
    {{"recurse-no-frame-size"}, "EStackOverflow : Stack overflow", false, recursion_trace},
    // Only a call of the program's own reaches it: the game arms one stack, once.
    {{"larger-stack"}, "EAccessViolation : Access violation", false, {"run_fault"}},
    {{"deep"},
     "EAccessViolation : Access violation",
     false,
     {"write_null", "call_two_down", "call_three_down", "run_fault"}},
    {{"console"}, "EInOutError : End of input", false, {"run_fault"}},
    {{"throw"}, "EUnhandledException : Nobody caught this", true, after_runtime_routines},
    // Found in the routine that calls the game procedure: no caller either.
    {{"caught"}, "EInOutError : End of input", false, {"main"}},
};

#if defined(__powerpc64__)
// qemu-user returns from a signal handler through a trampoline of its own, unlike the
// kernel's, which the unwinder does not know: after a processor fault, no caller is found.
constexpr bool emulator_hides_callers_of_faults = true;
#else
constexpr bool emulator_hides_callers_of_faults = false;
#endif

// The report's own room, whatever the kernel says of its signal frame, then that frame four
// times over.
TEST(AlternateStack, HasRoomForTheReportWhereTheKernelGivesNoFrameSize) {
  EXPECT_EQ(app::alternate_stack_size(0), 64u * 1024);
  EXPECT_EQ(app::alternate_stack_size(2048), 64u * 1024 + 4 * 2048);
}

// On plain streams, as here, the report's lines end in LF alone, as the game's other lines do.
const std::regex header(R"(An unhandled exception occurred at \$([0-9A-F]{8}) :)");
const std::regex trace_line(R"(  \$([0-9A-F]{8})( [^\r]*)?)");

class FatalReportTest : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    if (GetParam().args[0] == "alloc" && under_address_sanitizer) {
      GTEST_SKIP() << "AddressSanitizer's allocator fails the allocation itself";
    }
    std::vector<std::string> args{FAULT_PROGRAM};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    result_ = run_built(args);
    ASSERT_TRUE(result_.started);
  }

  // A report with no caller where callers are expected, under an emulator known to hide them.
  bool callers_hidden() const {
    const bool callers_expected = GetParam().in_runtime || GetParam().routines.size() > 1;
    return under_emulator() && emulator_hides_callers_of_faults && callers_expected &&
           lines_of(result_.out).size() == 4;
  }

  Outcome result_;
};

TEST_P(FatalReportTest, WritesTheReportAndExitsWith217) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(WIFEXITED(result_.status)) << "status " << result_.status << "\n" << result_.out;
  EXPECT_EQ(WEXITSTATUS(result_.status), 217);
  EXPECT_EQ(result_.err, "");

  const std::vector<std::string> lines = lines_of(result_.out);
  ASSERT_GE(lines.size(), 4u) << result_.out;
  std::smatch where;
  ASSERT_TRUE(std::regex_match(lines[0], where, header)) << lines[0];
  EXPECT_EQ(lines[1], c.failure);
  if (callers_hidden()) GTEST_SKIP() << emulator() << " hid the callers:\n" << result_.out;
  ASSERT_GE(lines.size(), c.routines.size() + (c.in_runtime ? 4 : 3)) << result_.out;
  const std::size_t trace_lines = lines.size() - 3;
  if (!c.in_runtime) {
    EXPECT_EQ(trace_lines, c.routines.size()) << result_.out;
  }
  EXPECT_LE(trace_lines, 17u) << result_.out;
  for (std::size_t i = 0; i < trace_lines; ++i) {
    std::smatch trace;
    ASSERT_TRUE(std::regex_match(lines[2 + i], trace, trace_line)) << lines[2 + i];
    // The first back-trace line is the failure's own address.
    if (i == 0) {
      EXPECT_EQ(trace[1], where[1]);
    }
  }
  EXPECT_EQ(lines.back(), "");
}

// The addresses are those addr2line expects: each names the routine it was taken in, and the
// trace ends at the routine that stands for the game procedure.
TEST_P(FatalReportTest, AddressesNameTheirRoutines) {
  const FaultCase& c = GetParam();
  if (c.routines.empty()) GTEST_SKIP() << "the trace ends in the run-time:\n" << result_.out;
  if (callers_hidden()) GTEST_SKIP() << emulator() << " hid the callers:\n" << result_.out;
  std::vector<std::string> args{ADDR2LINE, "-f", "-C", "-e", FAULT_PROGRAM};
  const std::vector<std::string> lines = lines_of(result_.out);
  ASSERT_GE(lines.size(), c.routines.size() + 3) << result_.out;
  for (std::size_t i = lines.size() - 1 - c.routines.size(); i + 1 < lines.size(); ++i) {
    std::smatch trace;
    ASSERT_TRUE(std::regex_match(lines[i], trace, trace_line)) << lines[i];
    ASSERT_FALSE(trace[2].matched) << "not in the executable: " << lines[i];
    args.push_back("0x" + trace[1].str());
  }
  ASSERT_EQ(args.size() - 5, c.routines.size()) << result_.out;

  const Outcome symbols = run_program(args);
  ASSERT_TRUE(symbols.started) << ADDR2LINE;
  ASSERT_TRUE(WIFEXITED(symbols.status) && WEXITSTATUS(symbols.status) == 0) << symbols.err;
  // addr2line -f answers each address with two lines: the routine, then file and line.
  const std::vector<std::string> answers = lines_of(symbols.out);
  ASSERT_EQ(answers.size(), 2 * c.routines.size()) << symbols.out;
  for (std::size_t i = 0; i < c.routines.size(); ++i) {
    EXPECT_NE(answers[2 * i].find(c.routines[i]), std::string::npos)
        << "line " << i << ": " << answers[2 * i];
  }
}

TEST(FatalReport, WhatTheConsoleHeldComesFirstThenTheReportForTheTerminal) {
  const Outcome result = run_built({FAULT_PROGRAM, "held"});
  ASSERT_TRUE(result.started);
  ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status << "\n" << result.out;
  EXPECT_EQ(WEXITSTATUS(result.status), 217);
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_EQ(lines[0], "Game 1 - 10\r");
  EXPECT_EQ(lines[1], "\r");
  // The prompt's line goes on with the report's first line.
  const std::string prompt = "Enter A Guess: ";
  ASSERT_EQ(lines[2].substr(0, prompt.size()), prompt) << lines[2];
  // For a terminal in the game's mode, as here, every line ends in CR LF.
  const std::string first = lines[2].substr(prompt.size());
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), '\r') << lines[2];
  EXPECT_TRUE(std::regex_match(first.substr(0, first.size() - 1), header)) << lines[2];
  EXPECT_EQ(lines[3], "EAccessViolation : Access violation\r");
  EXPECT_EQ(lines[4].back(), '\r') << lines[4];
  EXPECT_EQ(lines[5], "\r");
}

INSTANTIATE_TEST_SUITE_P(Faults, FatalReportTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           std::string name = info.param.args[0];
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
