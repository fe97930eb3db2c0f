# The status window: skinned dialog, its labels and title buttons, the notice
# loop's timer and the dialogs of its buttons.
add_library(pw_status_ui STATIC CStatusDlg.cpp StatusLabel.cpp TitleButton.cpp)
target_link_libraries(pw_status_ui PUBLIC
    pw_status pw_controls_ui pw_res_ui pw_eventlog_ui pw_dialogs_ui pw_history_ui pw_link pw_platform
    Qt6::Widgets)
pw_ui_target(pw_status_ui)
