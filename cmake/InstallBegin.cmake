# The first step of `cmake --install` (run with tvx_install_build, the build folder, set), before
# any file is written, so that an install stopped halfway can still be undone from its prefix:
#  - share/torvanex/installed-folders names the folders the install is about to make (the prefix's
#    folders the install's own rules write into, and their parents, that do not exist yet); the
#    uninstall removes them again when they are empty. The install's rules are read from the
#    build's generated install scripts (their DESTINATION "${CMAKE_INSTALL_PREFIX}/..." lines).
#  - share/torvanex/installed-files names every file as soon as it is written (a watch on the
#    manifest cmake keeps); uninstall.sh, installed next, removes what it names.
# An earlier install's lists in the same prefix are kept in the new ones: what it wrote or made is
# the suite's too. Staged with DESTDIR (for a package) the lists name the final places and no
# folder: the package's folders are the package manager's business.
set(tvx_install_stage "$ENV{DESTDIR}")
set(tvx_install_own "${CMAKE_INSTALL_PREFIX}/share/torvanex")
set(tvx_install_files_list "${tvx_install_own}/installed-files")
set(tvx_install_folders_list "${tvx_install_own}/installed-folders")

# The lines of an earlier install's list, when there is one.
function(tvx_install_read_list path out)
  set(lines "")
  if(EXISTS "${path}")
    file(STRINGS "${path}" lines)
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# `folder` and the parents of it that do not exist, appended to the list `out`.
function(tvx_install_missing_folders folder out)
  set(missing "${${out}}")
  while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "" AND NOT IS_DIRECTORY "${folder}")
    list(APPEND missing "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

set(made "")
if(tvx_install_stage STREQUAL "")
  tvx_install_read_list("${tvx_install_folders_list}" made)
  set(destinations "share/torvanex")
  file(GLOB_RECURSE scripts "${tvx_install_build}/cmake_install.cmake")
  foreach(script IN LISTS scripts)
    file(STRINGS "${script}" rules REGEX "DESTINATION \"\\\${CMAKE_INSTALL_PREFIX}/")
    foreach(rule IN LISTS rules)
      if(rule MATCHES "DESTINATION \"\\\${CMAKE_INSTALL_PREFIX}/([^\"]*)\"")
        list(APPEND destinations "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES destinations)
  foreach(destination IN LISTS destinations)
    tvx_install_missing_folders("${CMAKE_INSTALL_PREFIX}/${destination}" made)
  endforeach()
  list(REMOVE_DUPLICATES made)
endif()
set(text "")
foreach(folder IN LISTS made)
  string(APPEND text "${folder}\n")
endforeach()
file(WRITE "${tvx_install_stage}${tvx_install_folders_list}" "${text}")

tvx_install_read_list("${tvx_install_stage}${tvx_install_files_list}" listed)
list(APPEND listed "${tvx_install_files_list}" "${tvx_install_folders_list}")
list(REMOVE_DUPLICATES listed)
set(text "")
foreach(file IN LISTS listed)
  string(APPEND text "${file}\n")
endforeach()
file(WRITE "${tvx_install_stage}${tvx_install_files_list}" "${text}")
message(STATUS "Installing: ${tvx_install_stage}${tvx_install_files_list}")

# Every file the install writes is added to the manifest as it is written: the list follows it.
set_property(GLOBAL PROPERTY tvx_install_listed_count 0)
function(tvx_install_list_written variable access value)
  if(NOT access STREQUAL "MODIFIED_ACCESS")
    return()
  endif()
  get_property(done GLOBAL PROPERTY tvx_install_listed_count)
  list(LENGTH value count)
  if(count LESS_EQUAL done)
    return()
  endif()
  string(LENGTH "${tvx_install_stage}" staged)
  set(text "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${done} ${last})
    list(GET value ${i} file)
    if(staged GREATER 0)
      string(FIND "${file}" "${tvx_install_stage}" at)
      if(at EQUAL 0)
        string(SUBSTRING "${file}" ${staged} -1 file)
      endif()
    endif()
    string(APPEND text "${file}\n")
  endforeach()
  file(APPEND "${tvx_install_stage}${tvx_install_files_list}" "${text}")
  set_property(GLOBAL PROPERTY tvx_install_listed_count ${count})
endfunction()
variable_watch(CMAKE_INSTALL_MANIFEST_FILES tvx_install_list_written)
