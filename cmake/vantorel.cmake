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

# vantorel_package(NAME SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...]
#                  [LABELS ...])
# Builds the static library vantorel_NAME from SOURCES, linked to DEPS
# (other packages as bare names, e.g. "core", or full CMake targets), and,
# when TESTS are given, the test executable NAME_test (also linked to
# TEST_DEPS, named the same way) registered with CTest under the label NAME
# (ctest -L web runs one package's tests) and any further LABELS, each
# with a target LABEL_tests that builds the tests carrying it (the
# packages that run threads carry "threads": scripts/test --tsan builds
# threads_tests and runs those).
function(vantorel_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;TESTS;TEST_DEPS;LABELS" ${ARGN})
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
    if(P_LABELS)
      # A list does not survive the discovery's PROPERTIES: the further
      # labels are set on the discovered tests (listed in NAME_test_TESTS)
      # by a file CTest reads after them.
      set(labels ${name} ${P_LABELS})
      set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_labels.cmake)
      file(WRITE ${label_file}
        "if(DEFINED ${name}_test_TESTS)\n"
        "  set_tests_properties(\${${name}_test_TESTS} PROPERTIES LABELS \"${labels}\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
    endif()
    # A target per further label builds its tests alone (threads_tests).
    foreach(label IN LISTS P_LABELS)
      if(NOT TARGET ${label}_tests)
        add_custom_target(${label}_tests)
      endif()
      add_dependencies(${label}_tests ${name}_test)
    endforeach()
  endif()
endfunction()
