# Run by cmake --install after the last file: writes the record the uninstall reads, with the
# files installed and the directories install_begin.cmake saw missing. The files come from
# CMake's own list, whose entries a semicolon in the prefix splits: they are joined again at
# each place where the prefix starts an entry.

# "[==[...]==]" with as many "=" as keep the closing bracket out of the text.
function(guess_bracketed text out)
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

# A staged install (DESTDIR, as cpack makes one) is no install to undo: the record of the
# last real one stays.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

set(guess_files "${CMAKE_INSTALL_MANIFEST_FILES}")
string(LENGTH "${guess_root}/" guess_root_length)
string(SUBSTRING "${guess_files}" 0 ${guess_root_length} guess_head)
if(guess_head STREQUAL "${guess_root}/")
  string(SUBSTRING "${guess_files}" ${guess_root_length} -1 guess_files)
endif()
# Relative names from here on: ours have no semicolon.
string(REPLACE ";${guess_root}/" ";" guess_files "${guess_files}")

guess_bracketed("${guess_root}" root)
set(text "# Written by cmake --install; read by the uninstall target.\n")
string(APPEND text "set(guess_previous_root ${root})\n")
string(APPEND text "set(guess_installed_files [[${guess_files}]])\n")
string(APPEND text "set(guess_made [[${guess_made}]])\n")
string(APPEND text "set(guess_made_above ${guess_made_above})\n")
file(WRITE "${guess_record}" "${text}")

# A new ~/.local/bin is on the PATH only from the next login on.
get_filename_component(guess_bin "${guess_root}/${guess_bindir}" ABSOLUTE)
set(guess_on_path FALSE)
string(REPLACE ":" ";" guess_path_dirs "$ENV{PATH}")
foreach(dir IN LISTS guess_path_dirs)
  if(dir STREQUAL guess_bin)
    set(guess_on_path TRUE)
  endif()
endforeach()
if(NOT guess_on_path)
  message(STATUS "${guess_bin} is not on the PATH; for this shell: "
                 "export PATH=\"${guess_bin}:$PATH\"")
endif()
