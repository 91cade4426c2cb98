# Run by cmake --install before the first file: notes which directories of the install do not
# exist yet, so that the uninstall removes those it made and no other. Paths are kept whole
# in single variables, never in lists: a prefix may hold any character, a semicolon too.
#   guess_record        the record's file, in the build tree
#   guess_install_dirs  the destinations, relative to the prefix

set(guess_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# A second install over the first made nothing new: what the first made is still to remove.
set(guess_made "")
set(guess_made_above 0)
if(EXISTS "${guess_record}")
  set(guess_previous_root "")
  include("${guess_record}")
  if(NOT guess_previous_root STREQUAL guess_root)
    set(guess_made "")
    set(guess_made_above 0)
  endif()
endif()

foreach(dir IN LISTS guess_install_dirs)
  while(NOT dir STREQUAL "." AND NOT IS_DIRECTORY "${guess_root}/${dir}")
    list(APPEND guess_made "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
    if(dir STREQUAL "")
      set(dir ".")
    endif()
  endwhile()
endforeach()

# The prefix itself and the folders above it, counted upwards from the prefix.
set(guess_path "${guess_root}")
set(guess_above 0)
while(NOT IS_DIRECTORY "${guess_path}")
  math(EXPR guess_above "${guess_above} + 1")
  cmake_path(GET guess_path PARENT_PATH guess_path)
endwhile()
if(guess_above GREATER guess_made_above)
  set(guess_made_above ${guess_above})
endif()
list(REMOVE_DUPLICATES guess_made)
