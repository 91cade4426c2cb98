# Shared by the toolchain files of Debian's cross compilers (crossbuild-essential-ARCH): each
# sets guess_triplet, guess_processor and guess_qemu (and guess_multiarch, Debian's name of
# the target's library folder, where it differs from the triplet), then includes this. The target's
# libraries are Debian's multiarch packages (libgtest-dev:ARCH, libvterm-dev:ARCH); programs
# built here run under qemu-user, named here rather than registered with binfmt_misc, and
# find the target's C library and loader where multiarch installs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${guess_processor})
set(CMAKE_C_COMPILER ${guess_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${guess_triplet}-g++)
if(NOT guess_multiarch)
  set(guess_multiarch ${guess_triplet})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${guess_multiarch})

# guess_qemu empty: the build machine runs the target's programs itself.
if(guess_qemu)
  find_program(guess_qemu_path ${guess_qemu})
  if(NOT guess_qemu_path)
    message(FATAL_ERROR "${guess_qemu} not found: install the Debian package qemu-user")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${guess_qemu_path})
endif()

# pkg-config answers for the target only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${guess_multiarch}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
