# Embeds the interface icons, brand logos and the mono font into the app library:
# our map names the files, npm has fetched them into deps/node_modules.
set(TARVEL_ASSET_MAP ${CMAKE_SOURCE_DIR}/assets/asset-map.tsv)
set(TARVEL_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVEL_ASSET_MAP})
file(STRINGS ${TARVEL_ASSET_MAP} tarvel_asset_lines)
set(tarvel_asset_files "")
foreach(line IN LISTS tarvel_asset_lines)
  if(line MATCHES "^[^#].*\t(.+)$")
    set(src ${CMAKE_MATCH_1})
    if(src MATCHES "^assets/")
      list(APPEND tarvel_asset_files ${CMAKE_SOURCE_DIR}/${src})
    else()
      list(APPEND tarvel_asset_files ${TARVEL_DEPS_DIR}/${src})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES tarvel_asset_files)
add_custom_command(
  OUTPUT ${TARVEL_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DMAP=${TARVEL_ASSET_MAP} -DDEPS=${TARVEL_DEPS_DIR} -DROOT=${CMAKE_SOURCE_DIR}
          -DOUT=${TARVEL_ASSETS_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${TARVEL_ASSET_MAP} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake ${tarvel_asset_files}
  COMMENT "Embedding icons, logos and fonts"
  VERBATIM)
target_sources(app PRIVATE ${TARVEL_ASSETS_CPP})

# The interface icons drawn ahead of time as coverage, by the program's own rasteriser,
# so that start-up draws its icons without loading the SVG library.
add_executable(draw_icon_coverage ${CMAKE_SOURCE_DIR}/tools/icon_coverage/draw_icon_coverage.cpp)
target_compile_options(draw_icon_coverage PRIVATE ${TARVEL_WARNINGS})
target_link_libraries(draw_icon_coverage PRIVATE gui)
set(TARVEL_COVERAGE_CPP ${CMAKE_BINARY_DIR}/generated/icon_coverage_data.cpp)
add_custom_command(
  OUTPUT ${TARVEL_COVERAGE_CPP}
  COMMAND draw_icon_coverage ${TARVEL_ASSET_MAP} ${TARVEL_DEPS_DIR} ${CMAKE_SOURCE_DIR} ${TARVEL_COVERAGE_CPP}
  DEPENDS draw_icon_coverage ${TARVEL_ASSET_MAP} ${tarvel_asset_files}
  COMMENT "Drawing the interface icons ahead of time"
  VERBATIM)
target_sources(app PRIVATE ${TARVEL_COVERAGE_CPP})
