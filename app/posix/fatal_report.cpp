#include "app/fatal_report.hpp"

#include <link.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "app/escaped_exception.hpp"
#include "app/posix/alternate_stack.hpp"
#include "app/report_text.hpp"
#include "console/held_output.hpp"
#include "console/posix/terminal.hpp"
#include "console/posix/write_all.hpp"

// Where the C library found the main thread's stack at start-up.
extern "C" void* __libc_stack_end;

// What a signal handler below relies on: it reads only what arm_fatal_report() recorded,
// allocates nothing and writes with write(2). The callers come from the compiler run-time's
// unwinder, which POSIX does not list as async-signal-safe; it allocates nothing and keeps
// no lock but the loader's, taken to look up an object's unwind tables (dl_iterate_phdr),
// which a fault inside the loader would find held: the game loads nothing after start-up.
// Its one-time set-up is done by a first walk at arm time, so that the handler only walks.

namespace app {
namespace {

// A fault this far above the lowest address the stack may grow to is running out of stack
// too: that address is found from the stack's top, known only to within a page or so.
constexpr Address stack_slack = 64 * 1024;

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
  Address guard_size = 0;  // of the gap the kernel keeps below a growing stack
  Address boundary = 0;    // the frame address (CFA) of the routine that marked it
  LoadedObject objects[max_objects] = {};
  int object_count = 0;
  void* alternate_stack = nullptr;
  std::size_t alternate_stack_size = 0;
};

ArmedState armed;

// Set by report_for_terminal(): the report goes to a terminal whose output is not processed.
volatile sig_atomic_t for_terminal = 0;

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

  std::string_view line_end() const { return for_terminal ? "\r\n" : "\n"; }

  // A write that fails drops the rest of the report.
  void write_out(const char* bytes, std::size_t size) {
    if (!broken_) broken_ = !console::write_all(STDOUT_FILENO, {bytes, size});
  }

 private:
  bool broken_ = false;
};

// Code addresses as the unwinder gives them: on 32-bit ARM without the Thumb bit.
Address code_address(Address address) {
#if defined(__arm__)
  return address & ~Address{1};
#else
  return address;
#endif
}

// The frame address the unwinder shows with a frame. On 32-bit ARM the unwinder keeps no
// CFA: there it is the stack pointer as it was in that frame, which tells frames apart the
// same way.
Address frame_address(_Unwind_Context* context) {
#if defined(__arm__)
  constexpr int stack_pointer = 13;
  return _Unwind_GetGR(context, stack_pointer);
#else
  return _Unwind_GetCFA(context);
#endif
}

// One walk of the calls, from the unwinder's tables. Frames are passed over until the
// failure's own: the one at `at` or, when that is 0, the first interrupted by a signal.
// Then each caller's call is taken, up to the routine that marked the boundary.
struct Trace {
  Address at = 0;
  Address addresses[1 + max_callers] = {};
  int count = 0;
};

// The unwinder shows each frame with the frame address (CFA) of the routine it called, so a
// frame is known to be the one that marked the boundary, or beyond it, when its caller is
// shown: then it is taken back.
_Unwind_Reason_Code take_frame(_Unwind_Context* context, void* data) {
  Trace& trace = *static_cast<Trace*>(data);
  int at_instruction = 0;
  const Address ip = code_address(_Unwind_GetIPInfo(context, &at_instruction));
  const Address callee_top = frame_address(context);
  if (trace.count == 0) {
    if (trace.at != 0 ? ip != trace.at : at_instruction == 0) return _URC_NO_REASON;
    trace.addresses[trace.count++] = ip;
    return _URC_NO_REASON;
  }
  if (armed.boundary != 0 && callee_top >= armed.boundary) {
    if (trace.count > 1) --trace.count;
    return _URC_END_OF_STACK;
  }
  if (trace.count == 1 + max_callers || ip == 0) return _URC_END_OF_STACK;
  trace.addresses[trace.count++] = at_instruction ? ip : ip - 1;
  return _URC_NO_REASON;
}

// `pc` is where the failure was found (0 when not known: then the frame a signal
// interrupted), `frame_at` the code address by which the unwinder knows that frame.
[[noreturn]] void report(std::string_view kind, std::string_view message, Address pc,
                         Address frame_at) {
  // From here on a fault kills the process outright, and a closed pipe is only a failed write.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);

  Trace trace;
  trace.at = frame_at;
  _Unwind_Backtrace(&take_frame, &trace);
  if (pc == 0 && trace.count > 0) pc = trace.addresses[0];

  // What the game wrote before the failure, held until it would next wait, comes first.
  console::write_held_output();
  Writer out;
  if (pc == 0) {
    // Where the failure was is not known: no address is made up for it.
    out.first_lines(kind, message, 0);
  } else {
    out.head(kind, message, pc);
    for (int i = 1; i < trace.count; ++i) out.caller(trace.addresses[i]);
  }
  out.end_line();
  out.flush();

  console::restore_terminal();
  _exit(exit_status);
}

// For failures found by code: `return_address` is that of the routine that found it, so the
// failure's address is the call of that routine.
[[noreturn]] void report_from(void* return_address, std::string_view kind,
                              std::string_view message) {
  const Address at = code_address(reinterpret_cast<Address>(return_address));
  report(kind, message, at - 1, at);
}

// The program counter of the interrupted code, for the processors known here; 0 elsewhere.
Address pc_of(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<Address>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<Address>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<Address>(uc->uc_mcontext.pc);
#elif defined(__arm__)
  return code_address(static_cast<Address>(uc->uc_mcontext.arm_pc));
#elif defined(__s390x__)
  return static_cast<Address>(uc->uc_mcontext.psw.addr);
#elif defined(__powerpc64__)
  constexpr int next_instruction = 32;  // PT_NIP
  return static_cast<Address>(uc->uc_mcontext.gp_regs[next_instruction]);
#elif defined(__riscv)
  return static_cast<Address>(uc->uc_mcontext.__gregs[REG_PC]);
#else
  (void)uc;
  return 0;
#endif
}

// A fault in the guard region below the stack's lowest address, or within a little of it,
// is running out of stack.
bool is_stack_overflow(Address fault) {
  if (armed.stack_low == 0) return false;
  return fault < armed.stack_low + stack_slack && fault + armed.guard_size >= armed.stack_low;
}

struct Failure {
  std::string_view kind;
  std::string_view message;
};

Failure failure_of(int signal, const siginfo_t& info) {
  switch (signal) {
    case SIGSEGV:
      if (is_stack_overflow(reinterpret_cast<Address>(info.si_addr))) {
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
#if defined(__arm__)
      // Without a divide instruction the run-time's division routines raise SIGFPE
      // themselves on a zero divisor (the ARM EABI's __aeabi_idiv0).
      if (info.si_code == SI_TKILL && info.si_pid == getpid()) {
        return {"EDivByZero", "Division by zero"};
      }
#endif
      return {"EMathError", "Arithmetic error"};
  }
}

void on_fault(int signal, siginfo_t* info, void* context) {
  const Failure failure = failure_of(signal, *info);
  const Address pc = pc_of(context);
  report(failure.kind, failure.message, pc, pc);
}

[[noreturn]] void on_out_of_memory() {
  report_from(__builtin_return_address(0), "EOutOfMemory", "Out of memory");
}

[[noreturn]] void on_terminate() {
  void* const return_address = __builtin_return_address(0);
  const EscapedException e = escaped_exception();
  report_from(return_address, e.kind, e.message);
}

// A walk of one frame that calls what the report's walk calls, so that the unwinder is set
// up and, where it is a shared library, its routines are bound before any failure. Its
// first frame does all of that; the frames beyond lead into the C library's start-up, whose
// unwind tables are pages that nothing else reads.
_Unwind_Reason_Code warm_up(_Unwind_Context* context, void* data) {
  int at_instruction = 0;
  *static_cast<Address*>(data) +=
      _Unwind_GetIPInfo(context, &at_instruction) + frame_address(context);
  return _URC_END_OF_STACK;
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

// The main thread's stack: from its top down by the stack limit. The top is just above the
// program's name, the first thing the kernel put on it. Cheaper than asking the thread
// library, which reads /proc/self/maps through stdio.
void record_stack() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  constexpr Address most = Address{1} << 30;  // an unlimited stack: still a bound to check
  const Address size =
      limit.rlim_cur == RLIM_INFINITY ? most : static_cast<Address>(limit.rlim_cur);
  // Not sysconf(): its table of names is a page of the C library's read-only data that
  // nothing else at start-up reads (bench/README.md).
  const auto page = static_cast<Address>(getauxval(AT_PAGESZ));
  Address top = std::max(static_cast<Address>(getauxval(AT_EXECFN)),
                         reinterpret_cast<Address>(__libc_stack_end));
  top = (top + page - 1) / page * page;
  armed.stack_low = top > size ? top - size : 0;
  // Linux keeps 256 pages unmapped below a stack (stack_guard_gap).
  armed.guard_size = std::max<Address>(256 * page, 1024 * 1024);
}

}  // namespace

// Room for the report, and four times the signal frame as the kernel sizes it. Not from
// sysconf(), for the same reason as the page size.
std::size_t alternate_stack_size(unsigned long signal_frame) {
  return 64 * 1024 + 4 * static_cast<std::size_t>(signal_frame);
}

void install_alternate_stack(unsigned long signal_frame) {
  const std::size_t size = alternate_stack_size(signal_frame);
  if (armed.alternate_stack == nullptr || armed.alternate_stack_size < size) {
    void* memory =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;  // faults are still reported, a stack overflow is not
    armed.alternate_stack = memory;
    armed.alternate_stack_size = size;
  }
  stack_t stack{};
  stack.ss_sp = armed.alternate_stack;
  stack.ss_size = size;
  sigaltstack(&stack, nullptr);
}

void arm_fatal_report() {
  armed.object_count = 0;
  dl_iterate_phdr(&record_object, nullptr);
  record_stack();
  install_alternate_stack(getauxval(AT_MINSIGSTKSZ));
  Address ignored = 0;
  _Unwind_Backtrace(&warm_up, &ignored);

  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);

  std::set_new_handler(&on_out_of_memory);
  std::set_terminate(&on_terminate);
}

namespace {

// The frame address of the routine that called the one that called this: the third frame
// shows it, as the frame address of the routine it called.
_Unwind_Reason_Code take_boundary(_Unwind_Context* context, void* data) {
  int& frames = *static_cast<int*>(data);
  if (++frames < 3) return _URC_NO_REASON;
  armed.boundary = frame_address(context);
  return _URC_END_OF_STACK;
}

}  // namespace

// Kept out of line: the walk starts in this routine, and its caller is the boundary.
__attribute__((noinline)) void mark_trace_boundary() {
  int frames = 0;
  _Unwind_Backtrace(&take_boundary, &frames);
}

void report_for_terminal() {
  for_terminal = 1;
}

void fatal_report(std::string_view kind, std::string_view message) {
  report_from(__builtin_return_address(0), kind, message);
}

}  // namespace app
