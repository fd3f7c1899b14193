# qel_add_test(NAME SOURCES files... [LIBS libs...])
# One GoogleTest executable registered as one ctest test. Under a cross
# build the test runs through CMAKE_CROSSCOMPILING_EMULATOR (wine).
function(qel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()
