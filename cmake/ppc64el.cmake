# Debian ppc64el (64-bit POWER, little-endian): crossbuild-essential-ppc64el; tests under qemu-ppc64le (qemu-user).
set(guess_debian_arch ppc64el)
set(guess_triplet powerpc64le-linux-gnu)
set(guess_processor ppc64le)
set(guess_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
