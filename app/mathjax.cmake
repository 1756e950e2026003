# MathJax (TeX input, SVG output) bundled by esbuild into one script, embedded in the formula library.
# npm ci in tools/mathjax (scripts/setup.sh) brings the pinned packages; the bundle lives in the build folder only.
find_program(TRELK_NODE node REQUIRED)
set(MATHJAX_DIR ${PROJECT_SOURCE_DIR}/tools/mathjax)
if(NOT EXISTS ${MATHJAX_DIR}/node_modules/esbuild/package.json OR NOT EXISTS ${MATHJAX_DIR}/node_modules/mathjax-full/package.json)
  message(FATAL_ERROR "MathJax packages are missing in ${MATHJAX_DIR}/node_modules: run scripts/setup.sh")
endif()
set(MATHJAX_BUNDLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/mathjax)
set(MATHJAX_BUNDLE ${MATHJAX_BUNDLE_DIR}/mathjax.js)
add_custom_command(OUTPUT ${MATHJAX_BUNDLE}
  COMMAND ${TRELK_NODE} ${MATHJAX_DIR}/build.mjs ${MATHJAX_BUNDLE}
  DEPENDS ${MATHJAX_DIR}/entry.js ${MATHJAX_DIR}/attributes.js ${MATHJAX_DIR}/build.mjs ${MATHJAX_DIR}/package-lock.json
  WORKING_DIRECTORY ${MATHJAX_DIR}
  COMMENT "Bundling MathJax"
  VERBATIM)
set_source_files_properties(${MATHJAX_BUNDLE} PROPERTIES GENERATED TRUE)
foreach(variant IN LISTS TRELK_VARIANTS)
  trelk_variant_suffix(${variant} suffix)
  qt_add_resources(app_formulae${suffix} mathjax${suffix} PREFIX /mathjax BASE ${MATHJAX_BUNDLE_DIR} BIG_RESOURCES
    FILES ${MATHJAX_BUNDLE})
endforeach()
