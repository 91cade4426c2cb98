#include "app/fatal_report.hpp"

#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "app/escaped_exception.hpp"
#include "app/report_text.hpp"
#include "console/held_output.hpp"
#include "console/posix/terminal.hpp"
#include "console/posix/write_all.hpp"

// Where the C library found the main thread's stack at start-up.
extern "C" void* __libc_stack_end;

// Everything reached from a signal handler below is async-signal-safe: it reads only what
// arm_fatal_report() recorded, allocates nothing and writes with write(2).

namespace app {
namespace {

// A segmentation fault this close to the stack pointer or to the stack's far end is taken
// for running out of stack.
constexpr Address stack_reach = 256 * 1024;

struct LoadedObject {
  Address low;
  Address high;
  Address bias;      // what addr2line's addresses are offsets from
  const char* name;  // the loader's copy, valid while the object stays loaded
};

constexpr int max_objects = 64;

// Written by arm_fatal_report() only, before any failure can be reported.
struct ArmedState {
  Address stack_low = 0;
  Address stack_high = 0;
  Address boundary = 0;
  LoadedObject objects[max_objects] = {};
  int object_count = 0;
  void* alternate_stack = nullptr;
};

ArmedState armed;

// The report collects its text here and writes it with as few write(2) calls as it can.
class Writer : public ReportText<Writer> {
 public:
  // The address as an offset into its object; outside the executable, the object's name too.
  void put_address(Address address, bool with_object) {
    for (int i = 0; i < armed.object_count; ++i) {
      const LoadedObject& object = armed.objects[i];
      if (address < object.low || address >= object.high) continue;
      put_hex8(static_cast<std::uint32_t>(address - object.bias));
      // The first object the loader lists is the executable.
      if (with_object && i > 0 && object.name[0] != '\0') {
        put(" ");
        put(object.name);
      }
      return;
    }
    put_hex8(static_cast<std::uint32_t>(address));
  }

  // A write that fails drops the rest of the report.
  void write_out(const char* bytes, std::size_t size) {
    if (!broken_) broken_ = !console::write_all(STDOUT_FILENO, {bytes, size});
  }

 private:
  bool broken_ = false;
};

// A frame record, as frame pointers chain them: the caller's frame, then the return address.
bool is_frame(Address frame, Address lowest) {
  return armed.stack_high != 0 && frame % alignof(Address) == 0 && frame >= lowest &&
         frame >= armed.stack_low && frame <= armed.stack_high - 2 * sizeof(Address);
}

// `pc` is where the failure was found and `frame` the frame record of the routine holding
// it; frame records are only read between `lowest` (the stack pointer then) and the stack's
// top, so a broken chain ends the trace instead of faulting.
[[noreturn]] void report(std::string_view kind, std::string_view message, Address pc, Address frame,
                         Address lowest) {
  // From here on a fault kills the process outright, and a closed pipe is only a failed write.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);

  // What the game wrote before the failure, held until it would next wait, comes first.
  console::write_held_output();
  Writer out;
  out.head(kind, message, pc);
  for (int callers = 0; callers < max_callers && frame != armed.boundary && is_frame(frame, lowest);
       ++callers) {
    const auto* record = reinterpret_cast<const Address*>(frame);
    const Address caller_frame = record[0];
    const Address return_address = record[1];
    // The caller of the routine at the boundary is beyond it.
    if (caller_frame == armed.boundary || return_address == 0) break;
    out.caller(return_address - 1);
    if (caller_frame <= frame) break;
    frame = caller_frame;
  }
  out.end_line();
  out.flush();

  console::restore_terminal();
  _exit(exit_status);
}

// For failures found by code: `own_frame` is the frame of the routine that found it, so the
// failure's address is the call of that routine.
[[noreturn]] void report_from(const void* own_frame, std::string_view kind,
                              std::string_view message) {
  const auto* record = static_cast<const Address*>(own_frame);
  report(kind, message, record[1] - 1, record[0], reinterpret_cast<Address>(own_frame));
}

struct Registers {
  Address pc;
  Address frame;
  Address stack;
};

Registers registers_of(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return {static_cast<Address>(uc->uc_mcontext.gregs[REG_RIP]),
          static_cast<Address>(uc->uc_mcontext.gregs[REG_RBP]),
          static_cast<Address>(uc->uc_mcontext.gregs[REG_RSP])};
#elif defined(__i386__)
  return {static_cast<Address>(uc->uc_mcontext.gregs[REG_EIP]),
          static_cast<Address>(uc->uc_mcontext.gregs[REG_EBP]),
          static_cast<Address>(uc->uc_mcontext.gregs[REG_ESP])};
#elif defined(__aarch64__)
  return {static_cast<Address>(uc->uc_mcontext.pc), static_cast<Address>(uc->uc_mcontext.regs[29]),
          static_cast<Address>(uc->uc_mcontext.sp)};
#else
  // No registers known here: the report names no address and no caller.
  (void)uc;
  return {0, 0, 0};
#endif
}

bool is_stack_overflow(Address fault, Address stack_pointer) {
  const bool near_pointer =
      fault < stack_pointer + stack_reach && fault + stack_reach > stack_pointer;
  const bool near_end = armed.stack_low != 0 && fault < armed.stack_low + stack_reach &&
                        fault + stack_reach > armed.stack_low;
  return near_pointer || near_end;
}

struct Failure {
  std::string_view kind;
  std::string_view message;
};

Failure failure_of(int signal, const siginfo_t& info, Address stack_pointer) {
  switch (signal) {
    case SIGSEGV:
      if (is_stack_overflow(reinterpret_cast<Address>(info.si_addr), stack_pointer)) {
        return {"EStackOverflow", "Stack overflow"};
      }
      return {"EAccessViolation", "Access violation"};
    case SIGBUS:
      return {"EBusError", "Bus error"};
    case SIGILL:
      return {"EIllegalInstruction", "Illegal instruction"};
    default:
      if (info.si_code == FPE_INTDIV) return {"EDivByZero", "Division by zero"};
      if (info.si_code == FPE_INTOVF) return {"EIntOverflow", "Arithmetic overflow"};
      return {"EMathError", "Arithmetic error"};
  }
}

void on_fault(int signal, siginfo_t* info, void* context) {
  const Registers registers = registers_of(context);
  const Failure failure = failure_of(signal, *info, registers.stack);
  report(failure.kind, failure.message, registers.pc, registers.frame, registers.stack);
}

[[noreturn]] void on_out_of_memory() {
  report_from(__builtin_frame_address(0), "EOutOfMemory", "Out of memory");
}

[[noreturn]] void on_terminate() {
  const void* own_frame = __builtin_frame_address(0);
  const EscapedException e = escaped_exception();
  report_from(own_frame, e.kind, e.message);
}

int record_object(dl_phdr_info* info, std::size_t, void*) {
  if (armed.object_count == max_objects) return 1;
  Address low = UINTPTR_MAX;
  Address high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    low = std::min<Address>(low, info->dlpi_addr + segment.p_vaddr);
    high = std::max<Address>(high, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
  }
  if (low < high) {
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c == '/') name = c + 1;
    }
    armed.objects[armed.object_count++] = {low, high, info->dlpi_addr, name};
  }
  return 0;
}

// The main thread's stack: from where the process started it down by the stack limit.
// Cheaper than asking the thread library, which reads /proc/self/maps through stdio.
void record_stack() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  constexpr Address most = Address{1} << 30;  // an unlimited stack: still a bound to check
  const Address size =
      limit.rlim_cur == RLIM_INFINITY ? most : static_cast<Address>(limit.rlim_cur);
  armed.stack_high = reinterpret_cast<Address>(__libc_stack_end);
  armed.stack_low = armed.stack_high > size ? armed.stack_high - size : 0;
}

void install_alternate_stack() {
  long size = 64 * 1024;
#ifdef _SC_SIGSTKSZ
  size = std::max(size, 4 * sysconf(_SC_SIGSTKSZ));
#endif
  if (armed.alternate_stack == nullptr) {
    void* memory = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;  // faults are still reported, a stack overflow is not
    armed.alternate_stack = memory;
  }
  stack_t stack{};
  stack.ss_sp = armed.alternate_stack;
  stack.ss_size = static_cast<std::size_t>(size);
  sigaltstack(&stack, nullptr);
}

}  // namespace

void arm_fatal_report() {
  armed.object_count = 0;
  dl_iterate_phdr(&record_object, nullptr);
  record_stack();
  install_alternate_stack();

  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);

  std::set_new_handler(&on_out_of_memory);
  std::set_terminate(&on_terminate);
}

// Kept out of line: its own frame record is what names the caller's frame.
__attribute__((noinline)) void mark_trace_boundary() {
  armed.boundary = static_cast<const Address*>(__builtin_frame_address(0))[0];
}

void fatal_report(std::string_view kind, std::string_view message) {
  report_from(__builtin_frame_address(0), kind, message);
}

}  // namespace app
