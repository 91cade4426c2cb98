#pragma once

#include <cstddef>

namespace app {

// The alternate signal stack that the fatal report runs on after a processor fault, so that
// a stack overflow is reported too. Its size for a signal frame of signal_frame bytes, as the
// kernel gives it in AT_MINSIGSTKSZ (0 where it gives none: older kernels, qemu-user).
std::size_t alternate_stack_size(unsigned long signal_frame);

// Arms a stack of that size; arm_fatal_report() does with the kernel's figure. The stack of
// an earlier call is used again when it is big enough.
void install_alternate_stack(unsigned long signal_frame);

}  // namespace app
