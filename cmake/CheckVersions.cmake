# Checks that the copies of the version outside the C++ build agree with project(VERSION): the
# page's package.json (shown in the window's header) and the Debian changelog's newest entry.
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=... -P CheckVersions.cmake
file(READ ${SOURCE_DIR}/ui/package.json page_package)
string(JSON page_version GET "${page_package}" version)
if(NOT page_version STREQUAL VERSION)
  message(FATAL_ERROR "ui/package.json has version ${page_version}, the build ${VERSION}")
endif()
file(STRINGS ${SOURCE_DIR}/packaging/linux/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^korvo37-ip-scanner \\(${VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog does not begin with version ${VERSION}: ${changelog_top}")
endif()
message(STATUS "ui/package.json and the Debian changelog say ${VERSION}")
