# The Lintor program on top of lintor_net: the modem-style front end, the
# relay to the socket, the link runner and the program's window; included by
# this folder's build file.
include_guard(GLOBAL)
set(LINTOR_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(lintor_program STATIC
  ${LINTOR_DIR}/lintor_modem.cpp
  ${LINTOR_DIR}/lintor_relay.cpp
  ${LINTOR_DIR}/lintor_link.cpp
  ${LINTOR_DIR}/lintor_settings.cpp
  ${LINTOR_DIR}/lintor_ras.cpp
  ${LINTOR_DIR}/lintor_program.cpp)
target_include_directories(lintor_program PUBLIC ${LINTOR_DIR})
target_link_libraries(lintor_program PUBLIC lintor_net gimblet_socket datalink_common serialport shared platform)

add_executable(Lintor ${LINTOR_DIR}/lintor_main.cpp)
target_link_libraries(Lintor PRIVATE lintor_program platform_main)

term_add_test(NAME lintor_modem_test LABEL datalink SOURCES ${LINTOR_DIR}/lintor_modem_test.cpp LIBS lintor_program)
term_add_test(NAME lintor_relay_test LABEL datalink SOURCES ${LINTOR_DIR}/lintor_relay_test.cpp LIBS lintor_program)
term_add_test(NAME lintor_ras_test LABEL datalink SOURCES ${LINTOR_DIR}/lintor_ras_test.cpp LIBS lintor_program)
target_include_directories(lintor_ras_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/ipc)  # the dial-up test set-up

# End to end with the pay-device virtual machine (root, the datalink packages
# and network namespaces; skips without).
term_add_test(NAME lintor_e2e_test LABEL datalink SOURCES ${LINTOR_DIR}/lintor_e2e_test.cpp
  LIBS lintor_program payvm TIMEOUT ${TERM_SYSTEM_TEST_TIMEOUT})
term_add_test(NAME lintor_program_vm_test LABEL datalink SOURCES ${LINTOR_DIR}/lintor_program_vm_test.cpp
  LIBS platform payvm middleware_test_agent TIMEOUT ${TERM_SYSTEM_TEST_TIMEOUT})
add_dependencies(lintor_program_vm_test Lintor terminal_winserver)
term_add_benchmark(NAME lintor_program_bench SOURCES ${LINTOR_DIR}/lintor_program_bench.cpp
  LIBS platform payvm middleware_test_agent)
if(TARGET lintor_program_bench)  # benchmarks are built in release trees only
  add_dependencies(lintor_program_bench Lintor terminal_winserver)
endif()

# The program itself, with the terminal's MiddleWare, a stand-in for the
# Agent's data call and COM0 on a pty.
term_add_test(NAME lintor_program_test LABEL datalink SOURCES ${LINTOR_DIR}/lintor_program_test.cpp
  LIBS platform middleware_test_agent)
add_dependencies(lintor_program_test Lintor terminal_winserver)
