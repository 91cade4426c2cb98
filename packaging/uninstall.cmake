# The uninstall target: removes the files the last cmake --install of this build tree wrote,
# then each directory it made that is empty now, deepest first; nothing else.
#   cmake -DRECORD=<build>/install_record.cmake -P uninstall.cmake

if(NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "Nothing to uninstall: no cmake --install from this build tree")
endif()
include("${RECORD}")
set(root "${guess_previous_root}")

foreach(file IN LISTS guess_installed_files)
  if(EXISTS "${root}/${file}" OR IS_SYMLINK "${root}/${file}")
    message(STATUS "Removing: ${root}/${file}")
    file(REMOVE "${root}/${file}")
  endif()
endforeach()

# rmdir(1) removes a directory only when it is empty, which is the test wanted.
function(remove_if_empty dir)
  if(IS_DIRECTORY "${dir}")
    execute_process(COMMAND rmdir "${dir}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      message(STATUS "Removing: ${dir}/")
    else()
      message(STATUS "Kept, not empty: ${dir}/")
    endif()
  endif()
endfunction()

# A parent sorts before its children: descending, the deepest come first.
list(SORT guess_made ORDER DESCENDING)
foreach(dir IN LISTS guess_made)
  remove_if_empty("${root}/${dir}")
endforeach()

set(dir "${root}")
# Then the prefix and the folders above it that the install made.
while(guess_made_above GREATER 0)
  remove_if_empty("${dir}")
  cmake_path(GET dir PARENT_PATH dir)
  math(EXPR guess_made_above "${guess_made_above} - 1")
endwhile()

file(REMOVE "${RECORD}")
