# Tests that bind the program's fixed UDP ports (requests 13012, notices 13995,
# host lists 13997) are registered through pw_add_port_test, or through
# pw_add_test with LOCKS naming a port, which calls it. Such a test:
#  - holds the ctest resource lock of each port, so two never run at once;
#  - runs through tests/support/run-on-private-ports.sh: in a network namespace
#    of its own with only loopback up where the machine allows it, so a
#    pylonwatchd or pylonwatch the user runs is neither met nor disturbed;
#    otherwise on the machine's loopback, or, when one of its ports is taken
#    there, it is skipped (exit 77) with a line naming the busy ports.
set(PW_PORT_service_port 13012)
set(PW_PORT_status_port 13995)
set(PW_PORT_query_port 13997)
set(PW_PORT_TEST_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/support/run-on-private-ports.sh)

# The port numbers behind the port locks among <locks>, space-separated.
function(pw_ports_of_locks out locks)
    set(ports)
    foreach(lock IN LISTS locks)
        if(DEFINED PW_PORT_${lock})
            list(APPEND ports ${PW_PORT_${lock}})
        endif()
    endforeach()
    list(JOIN ports " " ports)
    set(${out} "${ports}" PARENT_SCOPE)
endfunction()

# pw_add_port_test(<name> LOCKS <locks...> COMMAND <command> [<args>...])
function(pw_add_port_test name)
    cmake_parse_arguments(P "" "" "LOCKS;COMMAND" ${ARGN})
    pw_ports_of_locks(ports "${P_LOCKS}")
    add_test(NAME ${name} COMMAND sh ${PW_PORT_TEST_WRAPPER} "${ports}" ${P_COMMAND})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${P_LOCKS}" SKIP_RETURN_CODE 77)
endfunction()
