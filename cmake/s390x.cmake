# Debian s390x (IBM Z, 64-bit big-endian): crossbuild-essential-s390x; tests under qemu-s390x (qemu-user).
set(guess_debian_arch s390x)
set(guess_triplet s390x-linux-gnu)
set(guess_processor s390x)
set(guess_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
