# Helpers shared by every CMakeLists.txt of the project.

# velbrin_test(NAME <name> LABEL <library> SOURCES ... LIBS ...)
# One GoogleTest executable; each test case becomes a CTest test labelled by library.
function(velbrin_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velbrin_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
