# A cross build: dependencies taken from the build machine's Debian packages without putting
# its /usr/include on the cross compiler's path (its C library headers would win over the
# target's): the header-only Asio and nlohmann::json are linked into a folder of their own, and
# GoogleTest is built from Debian's source package with the cross compiler.

set(KORVO_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${KORVO_HOST_HEADERS})
foreach(entry asio asio.hpp nlohmann)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: install libasio-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${KORVO_HOST_HEADERS}/${entry} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KORVO_HOST_HEADERS})
set(ASIO_INCLUDE_DIR ${KORVO_HOST_HEADERS} CACHE PATH "Folder of asio.hpp" FORCE)

if(KORVO_BUILD_TESTS)
  set(KORVO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
  if(NOT EXISTS ${KORVO_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${KORVO_GOOGLETEST_SOURCE} is missing: install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Defines GTest::gtest, GTest::gmock and their _main libraries, as the installed package does.
  add_subdirectory(${KORVO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The tests run through the emulator (wine) in a prefix of this build folder, quietly, and without
# the offer to download Mono and Gecko into a new prefix.
set(KORVO_EMULATOR_ENVIRONMENT WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
