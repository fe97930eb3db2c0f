# The History window: the graph (QPainter) and the dialog around it.
add_library(pw_history_ui STATIC CHistoryDlg.cpp CHistoryGraph.cpp)
target_link_libraries(pw_history_ui PUBLIC pw_history Qt6::Widgets)
pw_ui_target(pw_history_ui)
