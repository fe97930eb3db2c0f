# Run by the install step (cmake --install, cpack), not at configure time: the
# files below name or depend on the prefix, and the prefix given to
# `cmake --install --prefix` or chosen by cpack is only known then.
#
# Expects, set by the install code that includes this file:
#   PW_SOURCE_DIR, PW_BINARY_DIR   this folder in the source and build trees
#   PW_BINDIR, PW_SYSCONFDIR       CMAKE_INSTALL_BINDIR, CMAKE_INSTALL_SYSCONFDIR
#   PW_UNIT_DIR                    where systemd user units go, below the prefix
#   PW_SYSTEM_UNIT_DIR             where systemd system units go, below the prefix
#                                  (a package under /usr puts them in /lib)
#   PW_WITH_UI                     whether the status window is part of the build
#
# Paths keep DESTDIR out: file(INSTALL) adds it by itself.

# GNUInstallDirs' rule for the configuration directory, applied to the prefix
# in force now: a package under /usr puts it in /etc, one under /opt/<name> in
# /etc/opt/<name>, any other prefix keeps it inside.
function(pw_full_sysconfdir out)
    if(IS_ABSOLUTE "${PW_SYSCONFDIR}")
        set(dir "${PW_SYSCONFDIR}")
    elseif(PW_SYSCONFDIR STREQUAL "etc" AND CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
        set(dir "/etc")
    elseif(PW_SYSCONFDIR STREQUAL "etc" AND CMAKE_INSTALL_PREFIX MATCHES "^/opt/")
        set(dir "/etc${CMAKE_INSTALL_PREFIX}")
    else()
        set(dir "${CMAKE_INSTALL_PREFIX}/${PW_SYSCONFDIR}")
    endif()
    string(REGEX REPLACE "/+$" "" dir "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

if(IS_ABSOLUTE "${PW_BINDIR}")
    set(CMAKE_INSTALL_FULL_BINDIR "${PW_BINDIR}")
else()
    set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${PW_BINDIR}")
endif()
string(REGEX REPLACE "//+" "/" CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}")

# The user unit starts the service from where this install put it.
set(staged "${PW_BINARY_DIR}/at-install")
configure_file("${PW_SOURCE_DIR}/pylonwatchd.service.in" "${staged}/pylonwatchd.service" @ONLY)
file(INSTALL "${staged}/pylonwatchd.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${PW_UNIT_DIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The system unit with the socket unit of its port and its seal, and the service's
# configuration file (a conffile of the package, every line a comment).
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    set(system_unit_dir "/${PW_SYSTEM_UNIT_DIR}")
else()
    set(system_unit_dir "${CMAKE_INSTALL_PREFIX}/${PW_SYSTEM_UNIT_DIR}")
endif()
configure_file("${PW_SOURCE_DIR}/pylonwatchd-system.service.in" "${staged}/system/pylonwatchd.service"
               @ONLY)
# The unit that keeps the port to the socket unit's socket from boot, started
# by the socket unit itself (no [Install] of its own to enable or disable).
configure_file("${PW_SOURCE_DIR}/pylonwatchd-seal.service.in"
               "${staged}/system/pylonwatchd-seal.service" @ONLY)
file(INSTALL "${staged}/system/pylonwatchd.service" "${staged}/system/pylonwatchd-seal.service"
     "${PW_SOURCE_DIR}/pylonwatchd.socket"
     DESTINATION "${system_unit_dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
pw_full_sysconfdir(sysconfdir)
file(INSTALL "${PW_SOURCE_DIR}/pylonwatchd.conf"
     DESTINATION "${sysconfdir}/pylonwatch"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Started at login from the system-wide autostart folder; installed under the
# same name as the menu entry so that one copy in ~/.config/autostart with
# Hidden=true turns it off.
if(PW_WITH_UI)
    file(INSTALL "${PW_SOURCE_DIR}/org.pylonwatch.Pylonwatch-autostart.desktop"
         DESTINATION "${sysconfdir}/xdg/autostart"
         RENAME org.pylonwatch.Pylonwatch.desktop
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
