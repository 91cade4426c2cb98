// Runs fault_program.exe, which fails on purpose, and checks the fatal error report it leaves
// on standard output, its exit status and its silence on standard error.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/windows/under_wine.hpp"

namespace {

struct Outcome {
  bool started = false;
  std::string out;
  std::string err;
  DWORD status = 0;
};

// Reads a pipe to its end.
void drain(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
}

// A program of this build, by its path from this test's folder.
std::string beside_this_test(const std::string& relative) {
  char path[MAX_PATH];
  const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string here(path, size);
  return here.substr(0, here.find_last_of("\\/") + 1) + relative;
}

std::string fault_program() {
  return beside_this_test("fault_program.exe");
}

// Runs `program` with `args`, its standard output and standard error each into a pipe and its
// standard input a pipe holding `input` (the null device when there is none).
Outcome run(const std::string& program, const std::string& args, const std::string& input = "") {
  Outcome result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  HANDLE in_read = nullptr;
  HANDLE in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return result;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = INVALID_HANDLE_VALUE;
  if (input.empty()) {
    in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
  } else if (CreatePipe(&in_read, &in_write, &inherit, 0)) {
    // A few bytes, so the pipe takes them all before the program starts.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    DWORD put = 0;
    WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &put, nullptr);
    CloseHandle(in_write);
    in = in_read;
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::string command = "\"" + program + "\" " + args;
  PROCESS_INFORMATION process{};
  // Wine fails now and then to make a process of a program that is there (an internal
  // error): that, and only that, is tried again; the program has not run.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    result.started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                    nullptr, nullptr, &startup, &process) != 0;
    if (result.started || !driver::under_wine() || GetLastError() != ERROR_INTERNAL_ERROR) break;
    Sleep(100 * attempt);
  }
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (result.started) {
    // Both at once, so that neither pipe can fill up while the other is read.
    std::thread err_reader(drain, err_read, std::ref(result.err));
    drain(out_read, result.out);
    err_reader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

// The text's lines, each without its CR LF; a line that ends otherwise comes out as "<no CR LF>"
// followed by what it held.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    if (lf == start || text[lf - 1] != '\r') {
      lines.push_back("<no CR LF>" + text.substr(start, lf - start));
    } else {
      lines.push_back(text.substr(start, lf - 1 - start));
    }
  }
  if (start != text.size()) lines.push_back("<no CR LF>" + text.substr(start));
  return lines;
}

struct FaultCase {
  std::string_view name;
  std::string_view args;
  std::string_view failure;  // the report's second line
  // How many back-trace lines: exactly, for failures in the fault program's own code; a range
  // where the trace passes through the C++ runtime or Windows.
  int fewest_trace_lines;
  int most_trace_lines;
  bool starts_outside = false;  // in a system DLL, as the C runtime or RaiseException
  // The second line under wine, where it differs.
  std::string_view failure_under_wine = {};
};

const FaultCase cases[] = {
    {"null_write", "null-write", "EAccessViolation : Access violation", 1, 1},
    {"divide", "divide", "EDivByZero : Division by zero", 1, 1},
    // Wine learns of an integer overflow in a division from Linux's SIGFPE, which names it a
    // division by zero; Windows tells the two apart.
    {"overflow", "overflow", "EIntOverflow : Arithmetic overflow", 1, 1, false,
     "EDivByZero : Division by zero"},
    // Wine cannot tell the overflow trap from a division by zero (above): raised, the code
    // reaches the report as it is.
    {"int_overflow", "int-overflow", "EIntOverflow : Arithmetic overflow", 2, 4, true},
    // Another code the runtime's frame handler would go on after: reported as raised.
    {"misaligned", "misaligned", "EBusError : Bus error", 2, 4, true},
    {"illegal", "illegal", "EIllegalInstruction : Illegal instruction", 1, 1},
    // The new-handler is called from operator new.
    {"alloc", "alloc 1125899906842624", "EOutOfMemory : Out of memory", 2, 4},
    // At most 16 callers follow the faulting address.
    {"recurse", "recurse", "EStackOverflow : Stack overflow", 17, 17},
    {"deep", "deep", "EAccessViolation : Access violation", 4, 4},
    {"console", "console", "EInOutError : End of input", 1, 1},
    // std::terminate is called from the runtime's throw.
    {"throw", "throw", "EUnhandledException : Nobody caught this", 2, 8},
    // Found in the routine that calls the game procedure: no caller either.
    {"caught", "caught", "EInOutError : End of input", 1, 1},
    {"raise", "raise", "EExternalException : External exception $E0000001", 2, 4, true},
    // The C runtime's abort() calls the SIGABRT handler from its raise().
    {"abort", "abort", "EAbort : Abnormal termination", 3, 6, true},
};

const std::regex header(R"(An unhandled exception occurred at \$([0-9A-F]{8}) :)");
const std::regex trace_line(R"(  \$([0-9A-F]{8})( [^ ]+\.(dll|DLL))?)");

class FaultReport : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    result_ = run(fault_program(), std::string(GetParam().args));
    ASSERT_TRUE(result_.started) << fault_program();
  }

  Outcome result_;
};

TEST_P(FaultReport, WritesTheReportAndExitsWith217) {
  const FaultCase& c = GetParam();
  EXPECT_EQ(result_.status, 217u) << std::hex << result_.status << "\n" << result_.out;
  EXPECT_EQ(result_.err, "");

  const std::vector<std::string> lines = lines_of(result_.out);
  ASSERT_GE(lines.size(), static_cast<std::size_t>(c.fewest_trace_lines) + 3) << result_.out;
  ASSERT_LE(lines.size(), static_cast<std::size_t>(c.most_trace_lines) + 3) << result_.out;
  std::smatch where;
  ASSERT_TRUE(std::regex_match(lines[0], where, header)) << lines[0];
  EXPECT_EQ(lines[1], driver::under_wine() && !c.failure_under_wine.empty() ? c.failure_under_wine
                                                                            : c.failure);
  // Once in the program, the trace stays there up to the game's boundary.
  bool in_program = false;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    std::smatch trace;
    ASSERT_TRUE(std::regex_match(lines[i], trace, trace_line)) << lines[i];
    const bool outside = trace[2].matched;
    if (i == 2) {
      // The first back-trace line is the failure's own address.
      EXPECT_EQ(trace[1], where[1]);
      EXPECT_EQ(outside, c.starts_outside) << lines[i];
    }
    EXPECT_FALSE(outside && in_program) << lines[i];
    in_program = in_program || !outside;
  }
  EXPECT_TRUE(in_program) << result_.out;
  EXPECT_EQ(lines.back(), "");
}

TEST(FatalReport, WhatWasHeldComesFirst) {
  const Outcome result = run(fault_program(), "held");
  ASSERT_TRUE(result.started) << fault_program();
  EXPECT_EQ(result.status, 217u) << std::hex << result.status << "\n" << result.out;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_EQ(lines[0], "Game 1 - 10");
  EXPECT_EQ(lines[1], "");
  // The prompt's line goes on with the report's first line.
  const std::string prompt = "Enter A Guess: ";
  ASSERT_EQ(lines[2].substr(0, prompt.size()), prompt) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[2].substr(prompt.size()), header)) << lines[2];
  EXPECT_EQ(lines[3], "EAccessViolation : Access violation");
  EXPECT_EQ(lines.back(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultReport, testing::ValuesIn(cases), ByName());

#ifdef GUESS_PROGRAM
// The game itself, armed as it starts: input that ends before the game does is a console
// failure, found in the routine that calls the game procedure, so the report has four lines.
TEST(GameReport, EndOfInputOnPlainStreams) {
  const Outcome result = run(beside_this_test(GUESS_PROGRAM), "", "a\r\n");
  ASSERT_TRUE(result.started) << beside_this_test(GUESS_PROGRAM);
  EXPECT_EQ(result.status, 217u) << std::hex << result.status << "\n" << result.out;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 12u) << result.out;
  const std::vector<std::string> game(lines.begin(), lines.begin() + 8);
  // clang-format off
  const std::vector<std::string> expected_game = {
      "Please Select A Game: ",
      "",
      "A) 10",
      "B) 100",
      "C) 1000",
      "",
      "Enter Selection: Game 1 - 10",
      "",
  };
  // clang-format on
  EXPECT_EQ(game, expected_game);
  std::smatch where;
  const std::string prompt = "Enter A Guess: ";
  ASSERT_EQ(lines[8].substr(0, prompt.size()), prompt);
  const std::string report_start = lines[8].substr(prompt.size());
  ASSERT_TRUE(std::regex_match(report_start, where, header)) << lines[8];
  EXPECT_EQ(lines[9], "EInOutError : End of input");
  EXPECT_EQ(lines[10], "  $" + where[1].str());
  EXPECT_EQ(lines[11], "");
}
#endif

}  // namespace
