# The bundle icon set in <build>/icons: the PNGs of assets/icons with an ICO (Windows executables
# and installers) and an ICNS (macOS bundles) packed from them. GTK takes the PNGs alone, so on
# Linux the two containers are built but not installed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KORVO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
file(GLOB icon_pngs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/icons/${PROJECT_NAME}-*.png)
set(icon_copies)
foreach(png IN LISTS icon_pngs)
  get_filename_component(png_name ${png} NAME)
  list(APPEND icon_copies ${KORVO_ICON_DIR}/${png_name})
endforeach()

set(icon_script ${CMAKE_CURRENT_LIST_DIR}/icon_containers.py)
add_custom_command(
  OUTPUT ${KORVO_ICON_DIR}/${PROJECT_NAME}.ico ${KORVO_ICON_DIR}/${PROJECT_NAME}.icns ${icon_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVO_ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_pngs} ${KORVO_ICON_DIR}
  COMMAND ${Python3_EXECUTABLE} ${icon_script} --ico ${KORVO_ICON_DIR}/${PROJECT_NAME}.ico
          --icns ${KORVO_ICON_DIR}/${PROJECT_NAME}.icns ${icon_pngs}
  DEPENDS ${icon_pngs} ${icon_script}
  COMMENT "Packing the icons into ICO and ICNS"
  VERBATIM)
add_custom_target(korvo_icons ALL
  DEPENDS ${KORVO_ICON_DIR}/${PROJECT_NAME}.ico ${KORVO_ICON_DIR}/${PROJECT_NAME}.icns)
