# The Debian package, built from the install rules with `cpack -G DEB` in a
# build directory. Its library dependencies are read from the binaries by
# dpkg-shlibdeps (package dpkg-dev), so they match the machine that built it.
set(PW_PACKAGE_MAINTAINER "The Pylonwatch developers <developers@pylonwatch.org>" CACHE STRING
    "Maintainer written into the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pylonwatch)
set(CPACK_PACKAGE_VENDOR "The Pylonwatch developers")
set(CPACK_PACKAGE_CONTACT "${PW_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop monitor for a UPS monitoring service")
set(CPACK_PACKAGE_DESCRIPTION [=[
Pylonwatch is the desktop front-end of a UPS (uninterruptible power supply)
monitoring service that runs on the same machine. A small skinned status
window shows what the service reports: whether it is connected to the
monitored UPS host, AC power failure, battery low, the shutdown countdown and
a running list of events. From it the user edits the service's settings,
views, saves, prints and clears the service's event log, and sees which
applications the service closed at shutdown.
.
The package also contains pylonwatchd, the monitoring service: a Network UPS
Tools client that watches the UPS through upsd (or simulates one from a
scenario). It runs as a system service under its own account, pylonwatch,
so the machine is protected also when nobody is logged in; a systemd user
unit is installed too, not enabled, for a user without an administrator.
When a shutdown countdown reaches zero it powers the machine off through
systemd-logind.]=])
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME pylonwatch)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PW_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Configuration files: a local change survives upgrades. The service's
# settings, and the autostart entry (X-GNOME-Autostart-enabled=false).
set(pw_conffiles "/etc/pylonwatch/pylonwatchd.conf\n")
if(PW_BUILD_UI)
    string(APPEND pw_conffiles "/etc/xdg/autostart/org.pylonwatch.Pylonwatch.desktop\n")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/conffiles "${pw_conffiles}")
# The maintainer scripts make the account "pylonwatch" (adduser), enable and
# start the system service, stop it on removal, and drop its state on purge.
# polkit is what lets the service's account power off (the package's rule).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, polkitd | policykit-1")
# Qt's Wayland platform plug-in: without it the status window runs through
# XWayland under a Wayland desktop. Only the window needs it.
if(PW_BUILD_UI)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/conffiles
    ${CMAKE_CURRENT_SOURCE_DIR}/postinst ${CMAKE_CURRENT_SOURCE_DIR}/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/postrm)

# Debian's own demands on the staged files: compressed manual pages, a
# changelog.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(CPACK_PW_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebianStaging.cmake)

include(CPack)
