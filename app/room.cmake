# The meeting room library app_room: livekit-client bundled by esbuild into one script (tools/room, pinned by
# its package-lock.json; npm ci in scripts/setup.sh) with the room page, in a page of Qt WebEngine.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineCore WebChannel)
set(ROOM_DIR ${PROJECT_SOURCE_DIR}/tools/room)
if(NOT EXISTS ${ROOM_DIR}/node_modules/esbuild/package.json OR NOT EXISTS ${ROOM_DIR}/node_modules/livekit-client/package.json)
  message(FATAL_ERROR "Room client packages are missing in ${ROOM_DIR}/node_modules: run scripts/setup.sh")
endif()
set(ROOM_BUNDLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/room)
set(ROOM_BUNDLE ${ROOM_BUNDLE_DIR}/room.js)
add_custom_command(OUTPUT ${ROOM_BUNDLE} ${ROOM_BUNDLE_DIR}/room.html
  COMMAND ${TRELK_NODE} ${ROOM_DIR}/build.mjs ${ROOM_BUNDLE}
  COMMAND ${CMAKE_COMMAND} -E copy ${ROOM_DIR}/room.html ${ROOM_BUNDLE_DIR}/room.html
  DEPENDS ${ROOM_DIR}/entry.js ${ROOM_DIR}/mesh.js ${ROOM_DIR}/build.mjs ${ROOM_DIR}/room.html ${ROOM_DIR}/package-lock.json
  WORKING_DIRECTORY ${ROOM_DIR}
  COMMENT "Bundling the room client"
  VERBATIM)
set_source_files_properties(${ROOM_BUNDLE} ${ROOM_BUNDLE_DIR}/room.html PROPERTIES GENERATED TRUE)
foreach(variant IN LISTS TRELK_VARIANTS)
  trelk_variant_suffix(${variant} suffix)
  target_link_libraries(app_room${suffix} PRIVATE Qt6::Gui Qt6::Widgets Qt6::WebEngineCore Qt6::WebChannel)
  qt_add_resources(app_room${suffix} room${suffix} PREFIX /room BASE ${ROOM_BUNDLE_DIR} BIG_RESOURCES
    FILES ${ROOM_BUNDLE} ${ROOM_BUNDLE_DIR}/room.html)
endforeach()
