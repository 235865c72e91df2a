# libxlsxwriter, which writes the export's workbook. Defines the target korvo_xlsxwriter.
# Natively: Debian's libxlsxwriter-dev through pkg-config. In a cross build: Debian has no mingw-w64
# build of it, so its C sources (src, and the zip writer, temporary files and MD5 it carries in
# third_party) are built here with the cross compiler from Debian's source package, fetched as the
# page's brotli decoder is, against the zlib of libz-mingw-w64-dev.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVO_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
  add_library(korvo_xlsxwriter INTERFACE)
  target_link_libraries(korvo_xlsxwriter INTERFACE PkgConfig::KORVO_XLSXWRITER)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
korvo_source_tree(libxlsxwriter src/workbook.c KORVO_XLSXWRITER_SOURCE xlsxwriter_tree)
if(NOT xlsxwriter_tree)
  korvo_source_missing(libxlsxwriter KORVO_XLSXWRITER_SOURCE missing)
  message(FATAL_ERROR "${missing}")
endif()
find_library(KORVO_MINGW_ZLIB NAMES libz.a z REQUIRED)

set(third_party ${xlsxwriter_tree}/third_party)
file(GLOB xlsxwriter_sources ${xlsxwriter_tree}/src/*.c)
add_library(korvo_xlsxwriter STATIC ${xlsxwriter_sources} ${third_party}/minizip/ioapi.c ${third_party}/minizip/zip.c
                                    ${third_party}/minizip/iowin32.c ${third_party}/tmpfileplus/tmpfileplus.c
                                    ${third_party}/md5/md5.c)
target_include_directories(korvo_xlsxwriter SYSTEM PUBLIC ${xlsxwriter_tree}/include)
target_compile_definitions(korvo_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT)
target_link_libraries(korvo_xlsxwriter PUBLIC ${KORVO_MINGW_ZLIB})
# Another project's C files, written to be compiled one by one (file-local names repeat).
set_target_properties(korvo_xlsxwriter PROPERTIES C_STANDARD 99 UNITY_BUILD OFF)
