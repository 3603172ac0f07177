# vantorel_target_name(OUT NAME): a bare package name ("core") names its
# library target (vantorel_core); anything else (fmt::fmt, vantorel_models)
# is a target name already.
function(vantorel_target_name out d)
  if(d MATCHES "^[a-z_]+$" AND NOT d MATCHES "^vantorel_")
    set(${out} vantorel_${d} PARENT_SCOPE)
  else()
    set(${out} ${d} PARENT_SCOPE)
  endif()
endfunction()

# vantorel_target_names(OUT NAMES...): vantorel_target_name over a list.
function(vantorel_target_names out)
  set(targets)
  foreach(d IN LISTS ARGN)
    vantorel_target_name(t ${d})
    list(APPEND targets ${t})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# vantorel_package(NAME SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...])
# Builds the static library vantorel_NAME from SOURCES, linked to DEPS
# (other packages as bare names, e.g. "core", or full CMake targets), and,
# when TESTS are given, the test executable NAME_test (also linked to
# TEST_DEPS, named the same way) registered with CTest.
function(vantorel_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  vantorel_target_names(deps ${P_DEPS})
  vantorel_target_names(test_deps ${P_TEST_DEPS})
  add_library(vantorel_${name} STATIC ${P_SOURCES})
  target_include_directories(vantorel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vantorel_${name} PUBLIC ${deps})
  if(P_TESTS)
    add_executable(${name}_test ${P_TESTS})
    target_link_libraries(${name}_test PRIVATE vantorel_${name} ${test_deps} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE
      VANTOREL_TESTDATA="${PROJECT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_test
      PROPERTIES ENVIRONMENT "TZ=UTC" LABELS ${name}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
