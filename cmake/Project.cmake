# Every library target collects the sources below its folder, so a new module
# needs no edit here.  Project code builds with warnings as errors.
# -Wrestrict: g++ 12 reports false positives on std::string concatenation at -O3.
set(BAZARO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-restrict)

# EXCLUDE: regular expressions of sources that belong to another target.
function(bazaro_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT srcs)  # nothing built yet: headers only
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_compile_features(${name} INTERFACE cxx_std_23)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Its headers need the language the project builds with, in every user.
  target_compile_features(${name} PUBLIC cxx_std_23)
  target_compile_options(${name} PRIVATE ${BAZARO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Tests of one binary that carry more than one label.  A label list does not
# survive the discovery's property pass-through, so a script run after the
# discovery sets it.
function(bazaro_test_labels name filter key labels env)
  gtest_discover_tests(${name} TEST_FILTER "${filter}" TEST_LIST ${name}_${key}_tests
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_${key}_labels.cmake")
  file(WRITE "${script}"
       "foreach(t IN LISTS ${name}_${key}_tests)\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# One test binary per library.  The words a test suite's name starts with give
# its labels, in this order: Gui (a display), Sim (the simulators), Peer (a
# real server program); GuiSim is both gui and sim, GuiSimPeer all three.  A
# suite without them holds unit tests.
function(bazaro_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${BAZARO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} testsupport GTest::gtest_main GTest::gmock)
  set(env "BAZARO_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "BAZARO_BINARY_DIR=${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} TEST_FILTER "-Peer*:Sim*:Gui*"
    PROPERTIES LABELS unit ENVIRONMENT "${env}" DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} TEST_FILTER "Peer*"
    PROPERTIES LABELS peer ENVIRONMENT "${env}" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} TEST_FILTER "Sim*"
    PROPERTIES LABELS sim ENVIRONMENT "${env}" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} TEST_FILTER "Gui*:-GuiSim*"
    PROPERTIES LABELS gui ENVIRONMENT "${env}" TIMEOUT 120 DISCOVERY_TIMEOUT 60)
  bazaro_test_labels(${name} "GuiSim*:-GuiSimPeer*" guisim "gui;sim" "${env}")
  bazaro_test_labels(${name} "GuiSimPeer*" guisimpeer "gui;sim;peer" "${env}")
endfunction()
