# One static library per folder of the core, so that the folders show the architecture and a
# module is built only by the targets that need it.
#   korvo_module(NAME DIR DEPS...) -> target korvo_NAME from DIR/*.cpp
# Sources listed in KORVO_EXCLUDED_SOURCES (absolute paths) are left out of both; a folder's
# CMakeLists sets it for files that only build on some systems.
function(korvo_module name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  korvo_exclude_sources(sources)
  if(sources)
    add_library(korvo_${name} STATIC ${sources})
    target_include_directories(korvo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(korvo_${name} PUBLIC ${ARGN})
    target_compile_options(korvo_${name} PRIVATE ${KORVO_WARNINGS})
  else()
    add_library(korvo_${name} INTERFACE)
    target_include_directories(korvo_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(korvo_${name} INTERFACE ${ARGN})
  endif()
endfunction()

# One GoogleTest executable per test folder: test_NAME from DIR/*_test.cpp.
function(korvo_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  korvo_exclude_sources(sources)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE  ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(test_${name} PRIVATE ${ARGN} korvo_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${name} PRIVATE ${KORVO_WARNINGS})
  if(CMAKE_CROSSCOMPILING)
    # One run of the whole executable through the emulator: starting it once per test case would
    # cost more than the tests themselves.
    add_test(NAME test_${name} COMMAND test_${name})
    set_tests_properties(test_${name} PROPERTIES TIMEOUT 300 LABELS ${name}
                         ENVIRONMENT "${KORVO_EMULATOR_ENVIRONMENT}")
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
  endif()
endfunction()

macro(korvo_exclude_sources list)
  if(${list} AND KORVO_EXCLUDED_SOURCES)
    list(REMOVE_ITEM ${list} ${KORVO_EXCLUDED_SOURCES})
  endif()
endmacro()

set(KORVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers CACHE INTERNAL "")
