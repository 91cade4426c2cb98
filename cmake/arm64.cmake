# Debian arm64 (64-bit ARM (AArch64), little-endian): crossbuild-essential-arm64; tests under qemu-aarch64 (qemu-user).
set(guess_debian_arch arm64)
set(guess_triplet aarch64-linux-gnu)
set(guess_processor aarch64)
set(guess_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
