# The real runner in a folder of its own, with a test module as its data/ module; one copy per variant
# of the runner. The test finds both runners through its environment (its objects serve every variant).
add_library(runner_fake_module SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_module/fake_module.cpp)
target_link_libraries(runner_fake_module PRIVATE trelk_common channel Qt6::Widgets)
set_target_properties(runner_fake_module PROPERTIES OUTPUT_NAME app
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/runner_fake_module)
trelk_test_program(test_runner_process process_program)
trelk_test_program(test_runner_badge badge_program)
foreach(variant IN LISTS TRELK_VARIANTS)
  trelk_variant_suffix(${variant} suffix)
  set(dir ${CMAKE_BINARY_DIR}/tests/runner_under_test${suffix})
  set(runner ${dir}/trelk_helper${CMAKE_EXECUTABLE_SUFFIX})
  set(module ${dir}/data/${CMAKE_SHARED_LIBRARY_PREFIX}app${CMAKE_SHARED_LIBRARY_SUFFIX})
  add_custom_command(OUTPUT ${runner} ${module}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:trelk_helper${suffix}> ${runner}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:runner_fake_module> ${module}
    DEPENDS trelk_helper${suffix} runner_fake_module)
  add_custom_target(runner_under_test${suffix} DEPENDS ${runner})
  add_dependencies(${process_program}${suffix} runner_under_test${suffix})
  set_property(TEST test_runner_process${suffix} APPEND PROPERTY ENVIRONMENT
    "TRELK_RUNNER_UNDER_TEST=${runner}" "TRELK_RUNNER=$<TARGET_FILE:trelk_helper${suffix}>")
  target_link_libraries(${badge_program}${suffix} PRIVATE runner_core${suffix})
endforeach()
target_link_libraries(${badge_program}_objects PRIVATE runner_core)
trelk_test_program(test_runner_qt_russian russian_program)
if(NOT russian_program STREQUAL badge_program)
  foreach(variant IN LISTS TRELK_VARIANTS)
    trelk_variant_suffix(${variant} suffix)
    target_link_libraries(${russian_program}${suffix} PRIVATE runner_core${suffix})
  endforeach()
  target_link_libraries(${russian_program}_objects PRIVATE runner_core)
endif()
