# The notifications over D-Bus and the tray icon.
add_library(pw_desktop_ui STATIC DesktopNotifier.cpp DesktopShell.cpp)
target_link_libraries(pw_desktop_ui PUBLIC pw_desktop pw_status_ui Qt6::Widgets Qt6::DBus)
pw_ui_target(pw_desktop_ui)
