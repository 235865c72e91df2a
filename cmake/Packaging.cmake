# The Debian package, made by `cpack -G DEB` in a Release build folder (scripts/package.sh): both
# executables, the desktop entry and icons (installed by src/shell), the AppStream metadata, the
# manual pages and the copyright and changelog files that Debian policy asks for.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(GNUInstallDirs)

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging/linux)
set(packaging_build ${CMAKE_BINARY_DIR}/packaging)
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# Manual pages and the changelog go in gzipped at the highest level and without name or time stamp,
# so that the package is the same from build to build.
find_program(KORVO_GZIP gzip REQUIRED)
set(man_pages korvo37-scan.1)
if(KORVO_BUILD_SHELL)
  list(APPEND man_pages korvo37-ip-scanner.1)
endif()
set(gzipped)
foreach(source IN ITEMS ${man_pages} changelog)
  if(source STREQUAL "changelog")
    set(input ${packaging_source}/changelog)
  else()
    set(input ${PROJECT_SOURCE_DIR}/docs/man/${source})
  endif()
  set(output ${packaging_build}/${source}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${KORVO_GZIP} ${input} ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND gzipped ${output})
endforeach()
add_custom_target(korvo_packaging_files ALL DEPENDS ${gzipped})

list(TRANSFORM man_pages APPEND .gz OUTPUT_VARIABLE man_pages_gz)
list(TRANSFORM man_pages_gz PREPEND ${packaging_build}/)
install(FILES ${man_pages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_build}/changelog.gz ${packaging_source}/copyright DESTINATION ${package_doc_dir})
if(KORVO_BUILD_SHELL)
  install(FILES ${packaging_source}/com.korvo37.IpScanner.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvo 37")
set(CPACK_PACKAGE_CONTACT "Korvo 37 <support@korvo37.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds Korvo 37 ORB and Spire units on the local network")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The extended description, wrapped for Debian; the summary goes in front of it. (Not as
# CPACK_PACKAGE_DESCRIPTION_FILE, which CPack reads with XML escapes.)
file(READ ${packaging_source}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging_source}/description)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvo37.com/ip-scanner/")
# Dependencies come from the libraries the executables link (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# korvo37-scan opens a unit's page with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
