# The file-icon theme: a build-time tool draws the npm icon set into 16 × 16
# palette-indexed records and joins them with our name map (assets/file-icons)
# into the index and pixel blob embedded in the app library.
add_executable(make_icon_theme ${CMAKE_SOURCE_DIR}/tools/file_icons/make_icon_theme.cpp)
target_compile_options(make_icon_theme PRIVATE ${TARVEL_WARNINGS})
target_link_libraries(make_icon_theme PRIVATE PkgConfig::RSVG nlohmann_json::nlohmann_json)
set(TARVEL_ICON_SET ${TARVEL_DEPS_DIR}/@iconify-json/material-icon-theme/icons.json)
set(TARVEL_ICON_MAP ${CMAKE_SOURCE_DIR}/assets/file-icons/map.tsv)
set(TARVEL_FILE_ICONS_CPP ${CMAKE_BINARY_DIR}/generated/file_icons_data.cpp)
add_custom_command(
  OUTPUT ${TARVEL_FILE_ICONS_CPP}
  COMMAND make_icon_theme ${TARVEL_ICON_SET} ${TARVEL_ICON_MAP} ${TARVEL_FILE_ICONS_CPP}
  DEPENDS make_icon_theme ${TARVEL_ICON_SET} ${TARVEL_ICON_MAP}
  COMMENT "Drawing the file-icon theme"
  VERBATIM)
target_sources(app PRIVATE ${TARVEL_FILE_ICONS_CPP})
