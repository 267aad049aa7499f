# Build helpers shared by every module.

set(TERM_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(TERM_WERROR)
  list(APPEND TERM_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${TERM_WARNINGS}>" "$<$<COMPILE_LANGUAGE:C>:${TERM_WARNINGS}>")

if(TERM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library carries libFuzzer's coverage
# instrumentation; only the fuzz targets link libFuzzer itself. The targets
# and their input folders are listed in fuzz_targets.txt ("name|dir;dir")
# for scripts/test.sh, and `fuzz_all` builds them all.
if(TERM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TERM_FUZZ needs clang (scripts/build.sh fuzz)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
  add_custom_target(fuzz_all)
endif()
# Every test, benchmark and fuzz replay program runs on a device root of its
# own, never ./device or the user's root (scratch/scratch_root.h).
set(TERM_SCRATCH_ROOT_DIR ${CMAKE_CURRENT_LIST_DIR}/scratch)
set(TERM_SCRATCH_ROOT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/scratch/scratch_root.cpp)

# term_add_tree(dir): add dir, or each of its subfolders that has a build file.
function(term_add_tree dir)
  set(abs ${CMAKE_SOURCE_DIR}/${dir})
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${abs} ${CMAKE_BINARY_DIR}/${dir})
  elseif(IS_DIRECTORY ${abs})
    file(GLOB subs LIST_DIRECTORIES true ${abs}/*)
    list(SORT subs)
    foreach(sub ${subs})
      if(IS_DIRECTORY ${sub} AND EXISTS ${sub}/CMakeLists.txt)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${sub})
        add_subdirectory(${sub} ${CMAKE_BINARY_DIR}/${rel})
      endif()
    endforeach()
  endif()
endfunction()

# The time-out of tests that boot the emulated terminal or the pay-device
# machine. They wait on events, never on time; the time-out only ends a test
# that hangs. A machine whose every core is busy makes them several times
# slower (a full run at six jobs beside other builds and test runs, load
# average near 40 on 8 cores: 80 to 620 s, five times what they take on a
# quieter machine), so each time-out is about twice that: 1200 s for these,
# and a test that takes much longer or much less names its own
# (terminal_test 1500; agent_terminal_test 400; nxlib_terminal_test,
# pravik_terminal_test and quaddle_e2e_test 300).
set(TERM_SYSTEM_TEST_TIMEOUT 1200)

# term_add_test(NAME name LABEL label SOURCES ... [LIBS ...] [TIMEOUT s])
# One GoogleTest binary registered with CTest as one test carrying a label.
# Each test runs with its own device root under the build folder.
function(term_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "term_add_test(${T_NAME}): LABEL is required")
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${TERM_SCRATCH_ROOT_SOURCE})
  target_include_directories(${T_NAME} PRIVATE ${TERM_SCRATCH_ROOT_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(root ${CMAKE_BINARY_DIR}/testroots/${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TERMINAL_ROOT=${root};TERMINAL_SCRATCH_ROOT=${root};TERMINAL_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()

# term_add_benchmark(NAME name SOURCES ... [LIBS ...])
# A Google Benchmark program; built only when benchmarks are on.
function(term_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TERM_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES} ${TERM_SCRATCH_ROOT_SOURCE})
  target_include_directories(${B_NAME} PRIVATE ${TERM_SCRATCH_ROOT_DIR})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# term_add_fuzz(NAME name LABEL label SOURCES ... [LIBS ...] [CORPUS dir...])
# One fuzz target: a file defining LLVMFuzzerTestOneInput beside the parser it
# feeds. Its inputs live in fuzz/<name>/ beside the target (seeds, and every
# input that once failed, kept as a regression). In the normal builds the
# target is linked with a replay driver and runs every stored input as one
# CTest test; with TERM_FUZZ (clang) it is a libFuzzer program instead.
function(term_add_fuzz)
  cmake_parse_arguments(F "" "NAME;LABEL" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT F_LABEL)
    message(FATAL_ERROR "term_add_fuzz(${F_NAME}): LABEL is required")
  endif()
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${F_NAME})
  endif()
  foreach(dir ${F_CORPUS})
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "term_add_fuzz(${F_NAME}): no input folder ${dir}")
    endif()
  endforeach()
  if(TERM_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${F_NAME})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${F_NAME}|${F_CORPUS}\n")
  else()
    add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp ${TERM_SCRATCH_ROOT_SOURCE})
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
    set(root ${CMAKE_BINARY_DIR}/testroots/${F_NAME})
    set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 300
      ENVIRONMENT "TERMINAL_ROOT=${root};TERMINAL_SCRATCH_ROOT=${root};TERMINAL_BIN=${CMAKE_BINARY_DIR}/bin")
  endif()
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/cmake)  # fuzz_file.h
  set_property(GLOBAL APPEND PROPERTY TERM_FUZZ_TARGETS "${F_NAME}|${F_CORPUS}")
endfunction()
