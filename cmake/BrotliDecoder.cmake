# The brotli decoder for a cross build: the page is embedded brotli-compressed and Debian has no
# mingw-w64 build of libbrotli, so the decoder's C sources (c/common and c/dec of Debian's brotli
# source package, fetched with apt-get source into the build folder) are built here with the cross
# compiler. Defines korvo_brotli_decoder and sets KORVO_BROTLI_DECODER to TRUE, or to FALSE with
# KORVO_BROTLI_MISSING saying why.

set(KORVO_BROTLI_SOURCE "" CACHE PATH "Brotli's source tree (c/dec, c/common); empty: apt-get source brotli into the build folder")
set(KORVO_BROTLI_DECODER FALSE)

set(brotli_tree ${KORVO_BROTLI_SOURCE})
if(NOT brotli_tree)
  set(fetched ${CMAKE_BINARY_DIR}/brotli-source)
  file(GLOB brotli_trees LIST_DIRECTORIES true ${fetched}/brotli-*/c/dec)
  if(NOT brotli_trees)
    find_program(KORVO_APT_GET apt-get)
    if(KORVO_APT_GET)
      message(STATUS "Fetching Debian's brotli source package into ${fetched}")
      file(MAKE_DIRECTORY ${fetched})
      # The newest version first; a mirror may list a source it does not serve (security updates
      # often), so each older version the lists know is tried in turn.
      set(versions "")
      find_program(KORVO_APT_CACHE apt-cache)
      if(KORVO_APT_CACHE)
        execute_process(COMMAND ${KORVO_APT_CACHE} showsrc brotli TIMEOUT 60
                        OUTPUT_VARIABLE showsrc ERROR_QUIET)
        string(REGEX MATCHALL "\nVersion: [^\n]+" version_lines "\n${showsrc}")
        foreach(line IN LISTS version_lines)
          string(REGEX REPLACE "^\nVersion: " "" version "${line}")
          list(APPEND versions "=${version}")
        endforeach()
      endif()
      foreach(version IN ITEMS "" ${versions})
        execute_process(COMMAND ${KORVO_APT_GET} source -qq --only-source brotli${version}
                        WORKING_DIRECTORY ${fetched} TIMEOUT 300
                        RESULT_VARIABLE fetch_status OUTPUT_QUIET ERROR_QUIET)
        file(GLOB brotli_trees LIST_DIRECTORIES true ${fetched}/brotli-*/c/dec)
        if(brotli_trees)
          break()
        endif()
      endforeach()
    endif()
  endif()
  if(brotli_trees)
    list(GET brotli_trees 0 brotli_dec)
    cmake_path(GET brotli_dec PARENT_PATH brotli_c)
    cmake_path(GET brotli_c PARENT_PATH brotli_tree)
  endif()
endif()

if(NOT brotli_tree OR NOT EXISTS ${brotli_tree}/c/dec/decode.c)
  set(KORVO_BROTLI_MISSING "no brotli source: `apt-get source brotli` needs Debian's source package lists (deb-src, which scripts/windows/install-deps.sh adds), or set KORVO_BROTLI_SOURCE")
  return()
endif()

file(GLOB brotli_sources ${brotli_tree}/c/common/*.c ${brotli_tree}/c/dec/*.c)
add_library(korvo_brotli_decoder STATIC ${brotli_sources})
target_include_directories(korvo_brotli_decoder SYSTEM PUBLIC ${brotli_tree}/c/include)
set_target_properties(korvo_brotli_decoder PROPERTIES C_STANDARD 99)
set(KORVO_BROTLI_DECODER TRUE)
