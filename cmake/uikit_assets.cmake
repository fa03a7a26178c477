# Embeds the interface icons, brand logos and the mono font into the app library:
# our map names the files, npm has fetched them into deps/node_modules.
set(TARVEL_ASSET_MAP ${CMAKE_SOURCE_DIR}/assets/asset-map.tsv)
set(TARVEL_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVEL_ASSET_MAP})
# A font the map names .ttf from a .woff2 is embedded as the plain font inside it: opening
# a WOFF2 face decodes it each time, which cost the start more than anything else its fonts do.
set(TARVEL_CONVERTED_DIR ${CMAKE_BINARY_DIR}/generated/converted)
add_executable(woff2_to_sfnt ${CMAKE_SOURCE_DIR}/tools/font_sfnt/woff2_to_sfnt.cpp)
target_compile_options(woff2_to_sfnt PRIVATE ${TARVEL_WARNINGS})
target_link_libraries(woff2_to_sfnt PRIVATE PkgConfig::FREETYPE)
file(STRINGS ${TARVEL_ASSET_MAP} tarvel_asset_lines)
set(tarvel_asset_files "")
set(tarvel_source_files "")
foreach(line IN LISTS tarvel_asset_lines)
  if(line MATCHES "^([^#][^\t]*)\t(.+)$")
    set(path ${CMAKE_MATCH_1})
    set(src ${CMAKE_MATCH_2})
    if(src MATCHES "^assets/")
      set(src ${CMAKE_SOURCE_DIR}/${src})
    else()
      set(src ${TARVEL_DEPS_DIR}/${src})
    endif()
    list(APPEND tarvel_source_files ${src})
    if(path MATCHES "\\.ttf$" AND src MATCHES "\\.woff2$")
      set(converted ${TARVEL_CONVERTED_DIR}/${path})
      get_filename_component(converted_dir ${converted} DIRECTORY)
      add_custom_command(
        OUTPUT ${converted}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${converted_dir}
        COMMAND woff2_to_sfnt ${src} ${converted}
        DEPENDS woff2_to_sfnt ${src}
        VERBATIM)
      list(APPEND tarvel_asset_files ${converted})
    else()
      list(APPEND tarvel_asset_files ${src})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES tarvel_asset_files)
list(REMOVE_DUPLICATES tarvel_source_files)
add_custom_command(
  OUTPUT ${TARVEL_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DMAP=${TARVEL_ASSET_MAP} -DDEPS=${TARVEL_DEPS_DIR} -DROOT=${CMAKE_SOURCE_DIR}
          -DCONVERTED=${TARVEL_CONVERTED_DIR} -DOUT=${TARVEL_ASSETS_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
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
  DEPENDS draw_icon_coverage ${TARVEL_ASSET_MAP} ${tarvel_source_files}
  COMMENT "Drawing the interface icons ahead of time"
  VERBATIM)
target_sources(app PRIVATE ${TARVEL_COVERAGE_CPP})
