# Debian i386 (32-bit x86): crossbuild-essential-i386; tests under qemu-i386 (qemu-user).
set(guess_triplet i686-linux-gnu)
set(guess_processor i686)
set(guess_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
