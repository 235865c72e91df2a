# The Windows window (included by ../CMakeLists.txt in a Windows build): the WebView2 backend,
# korvo37-ip-scanner.exe with its resources and WebView2Loader.dll beside it, and the installer.
if(KORVO_WEBVIEW2_MISSING)
  message(WARNING "The window korvo37-ip-scanner.exe and its installer are left out: ${KORVO_WEBVIEW2_MISSING}")
  return()
endif()

# Written against the SDK's documentation and not run here (no WebView2 Runtime under wine), so
# every warning is an error.
file(GLOB webview2_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(korvo_shell_webview2 STATIC ${webview2_sources})
target_link_libraries(korvo_shell_webview2 PUBLIC korvo_shell_core korvo_platform korvo_webview2_sdk
  ole32 shcore shell32 shlwapi user32 uuid)
target_compile_definitions(korvo_shell_webview2 PRIVATE UNICODE _UNICODE)
target_compile_options(korvo_shell_webview2 PRIVATE ${KORVO_WARNINGS} -Werror)

set(packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
set(KORVO_WINDOW_ICON ${KORVO_ICON_DIR}/${PROJECT_NAME}.ico)
set(KORVO_WINDOW_MANIFEST ${packaging}/korvo37-ip-scanner.manifest)
configure_file(${packaging}/korvo37-ip-scanner.rc.in ${CMAKE_CURRENT_BINARY_DIR}/korvo37-ip-scanner.rc @ONLY)
enable_language(RC)
# The GUI subsystem (-mwindows); mingw-w64's start-up code still calls main.
add_executable(korvo37-ip-scanner WIN32 ${CMAKE_CURRENT_LIST_DIR}/../main.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/korvo37-ip-scanner.rc)
target_link_libraries(korvo37-ip-scanner PRIVATE korvo_shell_webview2 korvo_commands)
target_compile_options(korvo37-ip-scanner PRIVATE ${KORVO_WARNINGS} -Werror)
add_dependencies(korvo37-ip-scanner korvo_icons)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/korvo37-ip-scanner.rc PROPERTIES
  OBJECT_DEPENDS "${KORVO_WINDOW_ICON};${KORVO_WINDOW_MANIFEST}")
# The loader is looked for beside the executable at run time.
add_custom_command(TARGET korvo37-ip-scanner POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KORVO_WEBVIEW2_LOADER} ${CMAKE_BINARY_DIR}/WebView2Loader.dll
  VERBATIM)

# The per-user installer, made with Debian's makensis.
find_program(KORVO_MAKENSIS makensis)
if(NOT KORVO_MAKENSIS)
  message(WARNING "The installer is left out: makensis is missing (Debian's nsis package)")
  return()
endif()
set(installer ${CMAKE_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-setup.exe)
# A command that signs the file named after it in place (osslsigncode or signtool behind a script):
# with it the installer and its uninstaller are signed; without it, nothing is.
set(KORVO_SIGN_COMMAND "" CACHE STRING "Signs the installer and the uninstaller: a command given the file's path")
set(sign_option)
if(KORVO_SIGN_COMMAND)
  set(sign_option "-DSIGN_COMMAND=${KORVO_SIGN_COMMAND}")
endif()
add_custom_command(
  OUTPUT ${installer}
  COMMAND ${KORVO_MAKENSIS} -V2 -NOCD -DVERSION=${PROJECT_VERSION} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DICON=${KORVO_WINDOW_ICON} -DLOADER=${KORVO_WEBVIEW2_LOADER} -DOUTPUT=${installer} ${sign_option}
          ${packaging}/installer.nsi
  DEPENDS ${packaging}/installer.nsi korvo37-ip-scanner korvo37-scan korvo_icons ${KORVO_WEBVIEW2_LOADER}
  COMMENT "Making the installer with makensis"
  VERBATIM)
add_custom_target(korvo_installer ALL DEPENDS ${installer})
