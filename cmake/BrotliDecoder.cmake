# The brotli decoder for a cross build: the page is embedded brotli-compressed and Debian has no
# mingw-w64 build of libbrotli, so the decoder's C sources (c/common and c/dec of Debian's brotli
# source package, fetched with apt-get source into the build folder) are built here with the cross
# compiler. Defines korvo_brotli_decoder and sets KORVO_BROTLI_DECODER to TRUE, or to FALSE with
# KORVO_BROTLI_MISSING saying why.

set(KORVO_BROTLI_DECODER FALSE)
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
korvo_source_tree(brotli c/dec/decode.c KORVO_BROTLI_SOURCE brotli_tree)
if(NOT brotli_tree)
  korvo_source_missing(brotli KORVO_BROTLI_SOURCE KORVO_BROTLI_MISSING)
  return()
endif()

file(GLOB brotli_sources ${brotli_tree}/c/common/*.c ${brotli_tree}/c/dec/*.c)
add_library(korvo_brotli_decoder STATIC ${brotli_sources})
target_include_directories(korvo_brotli_decoder SYSTEM PUBLIC ${brotli_tree}/c/include)
# Another project's C files, written to be compiled one by one (file-local names repeat).
set_target_properties(korvo_brotli_decoder PROPERTIES C_STANDARD 99 UNITY_BUILD OFF)
set(KORVO_BROTLI_DECODER TRUE)
