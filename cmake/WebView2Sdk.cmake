# The WebView2 SDK (NuGet package Microsoft.Web.WebView2, pinned below) for the Windows window:
# restored with `dotnet restore` of a one-reference project into the build folder, never committed.
# Defines korvo_webview2_sdk (headers) and sets KORVO_WEBVIEW2_LOADER to the WebView2Loader.dll
# that ships beside the executable, or sets KORVO_WEBVIEW2_MISSING saying why there is none.

set(KORVO_WEBVIEW2_VERSION 1.0.3719.77 CACHE STRING "Version of the NuGet package Microsoft.Web.WebView2")
set(restore_dir ${CMAKE_BINARY_DIR}/webview2-sdk)
set(package ${restore_dir}/packages/microsoft.web.webview2/${KORVO_WEBVIEW2_VERSION})
set(header ${package}/build/native/include/WebView2.h)
set(KORVO_WEBVIEW2_LOADER ${package}/runtimes/win-x64/native/WebView2Loader.dll)

if(NOT EXISTS ${header} OR NOT EXISTS ${KORVO_WEBVIEW2_LOADER})
  # PATH only: a machine whose PATH has no dotnet gets no window, wherever one may lie.
  find_program(KORVO_DOTNET dotnet NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
  if(NOT KORVO_DOTNET)
    set(KORVO_WEBVIEW2_MISSING "`dotnet` is not on PATH, so the WebView2 SDK cannot be restored from NuGet")
    return()
  endif()
  execute_process(COMMAND ${KORVO_DOTNET} --version OUTPUT_VARIABLE dotnet_version OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE version_status)
  string(REGEX MATCH "^[0-9]+" KORVO_DOTNET_MAJOR "${dotnet_version}")
  if(NOT version_status EQUAL 0 OR NOT KORVO_DOTNET_MAJOR)
    set(KORVO_WEBVIEW2_MISSING "`dotnet --version` failed, so the WebView2 SDK cannot be restored from NuGet")
    return()
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2/WebView2Sdk.csproj.in ${restore_dir}/WebView2Sdk.csproj @ONLY)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${KORVO_WEBVIEW2_VERSION} with dotnet into ${restore_dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${KORVO_DOTNET} restore ${restore_dir}/WebView2Sdk.csproj --packages ${restore_dir}/packages
    TIMEOUT 300 RESULT_VARIABLE restore_status OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
  if(NOT restore_status EQUAL 0 OR NOT EXISTS ${header} OR NOT EXISTS ${KORVO_WEBVIEW2_LOADER})
    set(KORVO_WEBVIEW2_MISSING "`dotnet restore` of Microsoft.Web.WebView2 ${KORVO_WEBVIEW2_VERSION} failed: ${restore_output}")
    return()
  endif()
endif()

# The runtime version this SDK was made for, which the environment options ask for at least.
file(STRINGS ${package}/build/native/include/WebView2EnvironmentOptions.h target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" target_match "${target_line}")
if(NOT CMAKE_MATCH_1)
  set(KORVO_WEBVIEW2_MISSING "the WebView2 SDK ${KORVO_WEBVIEW2_VERSION} names no target runtime version")
  return()
endif()

# WebView2.h includes "EventToken.h", which mingw-w64 ships in lower case.
set(shim ${restore_dir}/include-shim)
file(WRITE ${shim}/EventToken.h "#include <eventtoken.h>\n")
add_library(korvo_webview2_sdk INTERFACE)
target_include_directories(korvo_webview2_sdk SYSTEM INTERFACE ${shim} ${package}/build/native/include)
target_compile_definitions(korvo_webview2_sdk INTERFACE KORVO_WEBVIEW2_TARGET_VERSION=L"${CMAKE_MATCH_1}")
unset(KORVO_WEBVIEW2_MISSING)
