# Debian's source package of a library, for a cross build of it: fetched with apt-get source into
# the build folder from the machine's own source lists (deb-src, which scripts/windows/install-deps.sh
# adds), once. korvo_debian_source(PACKAGE MARKER OUT) sets OUT to the unpacked tree, the folder that
# holds the relative path MARKER, or to "" when the package cannot be fetched.
function(korvo_debian_source package marker out)
  set(fetched ${CMAKE_BINARY_DIR}/${package}-source)
  file(GLOB trees LIST_DIRECTORIES true ${fetched}/*/${marker})
  if(NOT trees)
    find_program(KORVO_APT_GET apt-get)
    if(KORVO_APT_GET)
      message(STATUS "Fetching Debian's ${package} source package into ${fetched}")
      file(MAKE_DIRECTORY ${fetched})
      # The newest version first; a mirror may list a source it does not serve (security updates
      # often), so each older version the lists know is tried in turn.
      set(versions "")
      find_program(KORVO_APT_CACHE apt-cache)
      if(KORVO_APT_CACHE)
        execute_process(COMMAND ${KORVO_APT_CACHE} showsrc ${package} TIMEOUT 60
                        OUTPUT_VARIABLE showsrc ERROR_QUIET)
        string(REGEX MATCHALL "\nVersion: [^\n]+" version_lines "\n${showsrc}")
        foreach(line IN LISTS version_lines)
          string(REGEX REPLACE "^\nVersion: " "" version "${line}")
          list(APPEND versions "=${version}")
        endforeach()
      endif()
      foreach(version IN ITEMS "" ${versions})
        execute_process(COMMAND ${KORVO_APT_GET} source -qq --only-source ${package}${version}
                        WORKING_DIRECTORY ${fetched} TIMEOUT 300
                        RESULT_VARIABLE fetch_status OUTPUT_QUIET ERROR_QUIET)
        file(GLOB trees LIST_DIRECTORIES true ${fetched}/*/${marker})
        if(trees)
          break()
        endif()
      endforeach()
    endif()
  endif()
  set(tree "")
  if(trees)
    list(GET trees 0 found)
    string(LENGTH "/${marker}" marker_length)
    string(LENGTH "${found}" found_length)
    math(EXPR tree_length "${found_length} - ${marker_length}")
    string(SUBSTRING "${found}" 0 ${tree_length} tree)
  endif()
  set(${out} "${tree}" PARENT_SCOPE)
endfunction()
