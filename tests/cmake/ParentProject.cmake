# Configures a project that adds this checkout with add_subdirectory and
# links zell into a program of its own: the checkout's targets carry what
# their users need (header folders, the language level), so the parent needs
# no find_package of its own.
#   cmake -DCHECKOUT=<source folder> -DGENERATOR=<generator> -P ParentProject.cmake
string(RANDOM LENGTH 10 token)
set(tmp "$ENV{TMPDIR}")
if(tmp STREQUAL "")
  set(tmp /tmp)
endif()
set(work "${tmp}/bazaro-parent-${token}")
file(MAKE_DIRECTORY "${work}/parent")
file(WRITE "${work}/parent/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\n"
     "project(parent LANGUAGES CXX)\n"
     "add_subdirectory(\"${CHECKOUT}\" bazaro EXCLUDE_FROM_ALL)\n"
     "add_executable(parent main.cpp)\n"
     "target_link_libraries(parent PRIVATE zell)\n")
file(WRITE "${work}/parent/main.cpp" "int main() {}\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${work}/parent" -B "${work}/build" -G "${GENERATOR}"
                        -DBUILD_TESTING=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The parent project does not configure:\n${output}")
endif()
