# Installs halvard-menu's XDG autostart entry (run by `cmake --install`, with tvx_autostart_source,
# tvx_autostart_work and tvx_autostart_folder set). Its Exec line names the installed program. The
# folder: tvx_autostart_folder when set; for a prefix inside the installing user's home (a per-user
# install, which needs no root) $XDG_CONFIG_HOME/autostart; else the system's /etc/xdg/autostart.
# DESTDIR stages it as everything else.
set(prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" home "$ENV{HOME}")
string(REGEX REPLACE "/+$" "" prefix_dir "${prefix}")
string(LENGTH "${home}/" home_length)
string(SUBSTRING "${prefix_dir}/" 0 ${home_length} prefix_head)
if(tvx_autostart_folder)
  if(IS_ABSOLUTE "${tvx_autostart_folder}")
    set(folder "${tvx_autostart_folder}")
  else()
    set(folder "${prefix}/${tvx_autostart_folder}")
  endif()
elseif(home MATCHES "^/." AND prefix_head STREQUAL "${home}/")
  if("$ENV{XDG_CONFIG_HOME}" MATCHES "^/")
    set(folder "$ENV{XDG_CONFIG_HOME}/autostart")
  else()
    set(folder "${home}/.config/autostart")
  endif()
else()
  set(folder "/etc/xdg/autostart")
endif()

# The program's path as an Exec argument: quoted, with the characters a quoted argument escapes.
set(program "${prefix}/bin/halvard-menu")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "\\" "\\\\" program "${program}")
  foreach(c "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" program "${program}")
  endforeach()
  set(program "\"${program}\"")
endif()
string(REPLACE "%" "%%" program "${program}")

file(READ "${tvx_autostart_source}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${program}" entry "${entry}")
file(MAKE_DIRECTORY "${tvx_autostart_work}")
file(WRITE "${tvx_autostart_work}/halvard-menu.desktop" "${entry}")
file(INSTALL DESTINATION "${folder}" TYPE FILE FILES "${tvx_autostart_work}/halvard-menu.desktop")
