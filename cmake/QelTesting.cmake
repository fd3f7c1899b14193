# qel_add_test(NAME [NATIVE_ONLY] [NO_WINDOWS] SOURCES files... [LIBS libs...]
#              [LABELS labels...] [TIMEOUT seconds])
#
# One GoogleTest executable registered as one ctest test. Module suites run
# on every build: natively (also under the sanitizers), as 32-bit Linux
# binaries, and as Windows executables under Wine (the cross build runs them
# through CMAKE_CROSSCOMPILING_EMULATOR, cmake/wine-run.sh).
#
#   NATIVE_ONLY  build and run the suite only in the x86-64 Linux builds
#                (native, asan), e.g. for code that needs the reference host
#   NO_WINDOWS   leave the suite out of the Windows build only
#   TIMEOUT      seconds before ctest stops the test (default 300)
#
# The variables QEL_TARGET_WINDOWS and QEL_TARGET_32BIT (set by the root
# CMakeLists.txt) serve finer choices inside a suite's CMakeLists.txt.
function(qel_add_test name)
  cmake_parse_arguments(T "NATIVE_ONLY;NO_WINDOWS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qel_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(T_NATIVE_ONLY AND (QEL_TARGET_WINDOWS OR QEL_TARGET_32BIT))
    return()
  endif()
  if(T_NO_WINDOWS AND QEL_TARGET_WINDOWS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
