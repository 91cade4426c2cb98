# Shared by the toolchain files of Debian's cross compilers (crossbuild-essential-ARCH): each
# sets guess_debian_arch, guess_triplet, guess_processor and guess_qemu (and guess_multiarch,
# Debian's name of the target's library folder, where it differs from the triplet), then
# includes this. The target's libraries are Debian's multiarch packages (libgtest-dev:ARCH,
# libvterm-dev:ARCH); programs built here run under qemu-user, named here rather than
# registered with binfmt_misc, and find the target's C library and loader where multiarch
# installs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${guess_processor})
set(CMAKE_C_COMPILER ${guess_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${guess_triplet}-g++)
if(NOT guess_multiarch)
  set(guess_multiarch ${guess_triplet})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${guess_multiarch})

# What scripts/install-test-deps unpacks for the emulator where multiarch cannot serve: the
# target's libraries when the archive has no C library at the host's version, and on a
# big-endian target its own C.UTF-8 locale (the installed one is the host's, little-endian).
set(guess_sysroot ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot/${guess_debian_arch})
cmake_path(NORMAL_PATH guess_sysroot)
set(guess_libraries_root "")
if(NOT EXISTS /usr/lib/${guess_multiarch}/libc.so.6)
  if(NOT EXISTS ${guess_sysroot}/lib)
    message(FATAL_ERROR "No ${guess_debian_arch} libraries: run scripts/install-test-deps --all")
  endif()
  set(guess_libraries_root ${guess_sysroot})
  set(CMAKE_FIND_ROOT_PATH ${guess_sysroot})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
endif()

# guess_qemu empty: the build machine runs the target's programs itself.
if(guess_qemu)
  find_program(guess_qemu_path ${guess_qemu})
  if(NOT guess_qemu_path)
    message(FATAL_ERROR "${guess_qemu} not found: install the Debian package qemu-user")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${guess_qemu_path})
  if(EXISTS ${guess_sysroot})
    # Files the target opens are looked for there first, then where they are.
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${guess_sysroot})
  endif()
endif()

# pkg-config answers for the target only.
set(ENV{PKG_CONFIG_LIBDIR}
    ${guess_libraries_root}/usr/lib/${guess_multiarch}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${guess_libraries_root}")
