#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace app {

using Address = std::uintptr_t;

// How a run that ends in the report ends.
inline constexpr int exit_status = 217;
// Back-trace lines after the failure's own address, at most.
inline constexpr int max_callers = 16;

// Writes value as 8 upper-case hexadecimal digits at digits.
inline void hex8(std::uint32_t value, char* digits) {
  for (int i = 7; i >= 0; --i) {
    digits[i] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  }
}

// The fatal error report's text, the same on every platform, collected in a fixed buffer (a
// report runs after any failure, exhausted memory included, so it allocates nothing) and
// handed to Output::write_out(bytes, size) whenever the buffer fills and at flush(). Output
// also supplies put_address(address, with_object), how the platform names a code address,
// and line_end(), what ends a line where the report goes.
template <class Output>
class ReportText {
 public:
  void put(std::string_view text) {
    for (const char c : text) {
      if (used_ == sizeof buffer_) flush();
      buffer_[used_++] = c;
    }
  }

  void end_line() { put(output().line_end()); }

  void put_hex8(std::uint32_t value) {
    char digits[8];
    hex8(value, digits);
    put({digits, sizeof digits});
  }

  // The first three lines: where the failure was found, its kind and message, and the first
  // back-trace line, for that same address.
  void head(std::string_view kind, std::string_view message, Address pc) {
    first_lines(kind, message, pc);
    caller(pc);
  }

  // The first two of them alone.
  void first_lines(std::string_view kind, std::string_view message, Address pc) {
    put("An unhandled exception occurred at $");
    output().put_address(pc, false);
    put(" :");
    end_line();
    put(kind);
    put(" : ");
    put(message);
    end_line();
  }

  // One more back-trace line.
  void caller(Address address) {
    put("  $");
    output().put_address(address, true);
    end_line();
  }

  void flush() {
    if (used_ > 0) output().write_out(buffer_, used_);
    used_ = 0;
  }

 private:
  Output& output() { return static_cast<Output&>(*this); }

  char buffer_[512];
  std::size_t used_ = 0;
};

}  // namespace app
