# The Material Icons faces (filled and outlined) of the prototype renderer: npm's WOFF2 files (npm ci in
# tools/icons, scripts/setup.sh) turned into TrueType, which every desktop font engine reads.
find_program(TRELK_WOFF2_DECOMPRESS woff2_decompress REQUIRED)
set(ICONS_DIR ${PROJECT_SOURCE_DIR}/tools/icons/node_modules/material-icons/iconfont)
if(NOT EXISTS ${ICONS_DIR}/material-icons.woff2 OR NOT EXISTS ${ICONS_DIR}/material-icons-outlined.woff2)
  message(FATAL_ERROR "The icon fonts are missing in ${ICONS_DIR}: run scripts/setup.sh")
endif()
set(ICONS_OUT ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(ICON_FONTS "")
foreach(face material-icons material-icons-outlined)
  add_custom_command(OUTPUT ${ICONS_OUT}/${face}.ttf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICONS_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy ${ICONS_DIR}/${face}.woff2 ${ICONS_OUT}/${face}.woff2
    COMMAND ${TRELK_WOFF2_DECOMPRESS} ${ICONS_OUT}/${face}.woff2
    DEPENDS ${ICONS_DIR}/${face}.woff2 ${PROJECT_SOURCE_DIR}/tools/icons/package-lock.json
    COMMENT "Converting ${face} to TrueType"
    VERBATIM)
  set_source_files_properties(${ICONS_OUT}/${face}.ttf PROPERTIES GENERATED TRUE)
  list(APPEND ICON_FONTS ${ICONS_OUT}/${face}.ttf)
endforeach()
# On the module itself: the shipped module is made of its objects, resources included.
foreach(variant IN LISTS TRELK_VARIANTS)
  trelk_variant_suffix(${variant} suffix)
  qt_add_resources(app${suffix} material_icons${suffix} PREFIX /icons BASE ${ICONS_OUT} BIG_RESOURCES FILES ${ICON_FONTS})
endforeach()
