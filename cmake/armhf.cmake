# Debian armhf (32-bit ARM with hardware floating point, Thumb-2): crossbuild-essential-armhf; tests under qemu-arm (qemu-user).
set(guess_debian_arch armhf)
set(guess_triplet arm-linux-gnueabihf)
set(guess_processor armv7l)
set(guess_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
