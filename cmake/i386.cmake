# Debian i386 (32-bit x86): crossbuild-essential-i386. The tests run natively: an amd64
# kernel runs 32-bit x86 programs itself, more faithfully than qemu-i386, whose signals
# between threads abort the terminal's tests.
set(guess_debian_arch i386)
set(guess_triplet i686-linux-gnu)
set(guess_processor i686)
set(guess_multiarch i386-linux-gnu)
set(guess_qemu "")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
