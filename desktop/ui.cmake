# The notifications and the session end over D-Bus, and the tray icon with its pictures (drawn by
# res/art/pw_artgen, found at ":/icons/tray-<state>-<size>.png").
add_library(pw_desktop_ui STATIC
    DeferredDesktopShell.cpp DesktopNotifier.cpp DesktopSessionEnd.cpp DesktopShell.cpp CTrayIcon.cpp)
target_link_libraries(pw_desktop_ui PUBLIC pw_desktop pw_status_ui Qt6::Widgets Qt6::DBus)
pw_ui_target(pw_desktop_ui)

set(tray_pictures)
foreach(state normal on-battery battery-low ups-lost disconnected)
    foreach(size 16 22 24 32 48 64)
        list(APPEND tray_pictures ${PROJECT_SOURCE_DIR}/res/icons/tray-${state}-${size}.png)
    endforeach()
endforeach()
qt_add_resources(pw_desktop_ui "pylonwatch_tray"
    PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/res
    FILES ${tray_pictures})
