# One static library per folder of the core, so that the folders show the architecture and a
# module is built only by the targets that need it.
#   korvo_module(NAME DIR DEPS...) -> target korvo_NAME from DIR/*.cpp
function(korvo_module name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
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
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE  ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(test_${name} PRIVATE ${ARGN} korvo_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${name} PRIVATE ${KORVO_WARNINGS})
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

set(KORVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers CACHE INTERNAL "")
