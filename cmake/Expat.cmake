# expat, which reads the XML parts of a workbook given to compare with. Defines the target
# korvo_expat. Natively: Debian's libexpat1-dev. In a cross build: Debian has no mingw-w64 build of
# it, so its three C sources are built here with the cross compiler from Debian's source package,
# fetched as libxlsxwriter's is, with the configuration header written below.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(EXPAT REQUIRED)
  add_library(korvo_expat INTERFACE)
  target_link_libraries(korvo_expat INTERFACE EXPAT::EXPAT)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
korvo_source_tree(expat expat/lib/xmlparse.c KORVO_EXPAT_SOURCE expat_tree)
if(NOT expat_tree)
  korvo_source_missing(expat KORVO_EXPAT_SOURCE missing)
  message(FATAL_ERROR "${missing}")
endif()

# What expat's own configure step would find for Windows on x86-64: little-endian, rand_s for the
# hash salt (expat picks it on _WIN32 by itself). No document types are read, so no DTD support.
set(expat_config ${CMAKE_BINARY_DIR}/expat-config/expat_config.h)
file(CONFIGURE OUTPUT ${expat_config} CONTENT "#define BYTEORDER 1234\n#define XML_CONTEXT_BYTES 1024\n#define XML_NS 1\n")

set(expat_lib ${expat_tree}/expat/lib)
add_library(korvo_expat STATIC ${expat_lib}/xmlparse.c ${expat_lib}/xmlrole.c ${expat_lib}/xmltok.c)
target_include_directories(korvo_expat PRIVATE ${CMAKE_BINARY_DIR}/expat-config)
target_include_directories(korvo_expat SYSTEM PUBLIC ${expat_lib})
# A static library: its declarations are no DLL imports.
target_compile_definitions(korvo_expat PUBLIC XML_STATIC)
# Its winconfig.h defines WIN32_LEAN_AND_MEAN itself, which the project defines for every file.
target_compile_options(korvo_expat PRIVATE -UWIN32_LEAN_AND_MEAN)
# Another project's C files, written to be compiled one by one.
set_target_properties(korvo_expat PROPERTIES C_STANDARD 99 UNITY_BUILD OFF)
