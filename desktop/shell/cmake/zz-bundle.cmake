# The bundle folder, as a release ships it and the updater replaces it: the program, bundle.json
# (identity and version), the icons and the desktop entry named after the identifier. Built on
# request only (`--target dovrane_bundle`), into bundle/<product name>.
set(DOVRANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundle/${DOVRANE_PRODUCT_NAME})
set(DOVRANE_EXEC dovrane)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/bundle/app.desktop.in ${DOVRANE_BUNDLE_DIR}/${DOVRANE_IDENTIFIER}.desktop @ONLY)
file(CONFIGURE OUTPUT ${DOVRANE_BUNDLE_DIR}/bundle.json
  CONTENT "{\"identifier\":\"${DOVRANE_IDENTIFIER}\",\"version\":\"${DOVRANE_APP_VERSION}\"}\n")

string(JSON dovrane_icon_count LENGTH "${dovrane_app_json}" bundle icons)
math(EXPR dovrane_icon_last "${dovrane_icon_count} - 1")
set(dovrane_bundle_icons)
foreach(i RANGE ${dovrane_icon_last})
  string(JSON icon GET "${dovrane_app_json}" bundle icons ${i})
  list(APPEND dovrane_bundle_icons ${CMAKE_CURRENT_SOURCE_DIR}/${icon})
endforeach()

add_custom_command(
  OUTPUT ${DOVRANE_BUNDLE_DIR}/dovrane
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DOVRANE_BUNDLE_DIR}/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${dovrane_bundle_icons} ${DOVRANE_BUNDLE_DIR}/icons/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dovrane> ${DOVRANE_BUNDLE_DIR}/dovrane
  DEPENDS dovrane ${dovrane_bundle_icons}
  COMMENT "Assembling the bundle folder"
  VERBATIM)
add_custom_target(dovrane_bundle DEPENDS ${DOVRANE_BUNDLE_DIR}/dovrane)
