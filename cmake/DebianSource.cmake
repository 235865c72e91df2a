# Debian's source package of a library, for a cross build of it: fetched with apt-get source into
# the build folder from the machine's own source lists (deb-src, which scripts/windows/install-deps.sh
# adds), once. korvo_debian_source(PACKAGE MARKER OUT) sets OUT to the unpacked tree, the folder that
# holds the relative path MARKER, or to "" when the package cannot be fetched.
# korvo_source_tree(PACKAGE MARKER VARIABLE OUT) does the same unless the cache variable VARIABLE
# names a tree of one's own, and sets OUT to "" when the tree found holds no MARKER;
# korvo_source_missing(PACKAGE VARIABLE OUT) sets OUT to the sentence that says so.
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

function(korvo_source_tree package marker variable out)
  set(${variable} "" CACHE PATH "${package}'s source tree (the folder holding ${marker}); empty: apt-get source ${package} into the build folder")
  set(tree ${${variable}})
  if(NOT tree)
    korvo_debian_source(${package} ${marker} tree)
  endif()
  if(tree AND NOT EXISTS ${tree}/${marker})
    set(tree "")
  endif()
  set(${out} "${tree}" PARENT_SCOPE)
endfunction()

function(korvo_source_missing package variable out)
  set(${out} "no ${package} source: `apt-get source ${package}` needs Debian's source package lists (deb-src, which scripts/windows/install-deps.sh adds), or set ${variable}" PARENT_SCOPE)
endfunction()
