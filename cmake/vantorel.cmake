# vantorel_package(NAME SOURCES ... [DEPS ...] [TESTS ...])
# Builds the static library vantorel_NAME from SOURCES, linked to DEPS
# (other packages as bare names, e.g. "core", or full CMake targets), and,
# when TESTS are given, the test executable NAME_test registered with CTest.
function(vantorel_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  set(deps)
  foreach(d IN LISTS P_DEPS)
    if(TARGET vantorel_${d} OR d MATCHES "^[a-z_]+$")
      list(APPEND deps vantorel_${d})
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  add_library(vantorel_${name} STATIC ${P_SOURCES})
  target_include_directories(vantorel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vantorel_${name} PUBLIC ${deps})
  if(P_TESTS)
    add_executable(${name}_test ${P_TESTS})
    target_link_libraries(${name}_test PRIVATE vantorel_${name} ${P_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE
      VANTOREL_TESTDATA="${PROJECT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_test
      PROPERTIES ENVIRONMENT "TZ=UTC"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
