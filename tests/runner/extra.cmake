# The real runner in a folder of its own, with a test module as its data/ module.
set(RUNNER_UNDER_TEST_DIR ${CMAKE_BINARY_DIR}/tests/runner_under_test)
add_library(runner_fake_module SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_module/fake_module.cpp)
target_link_libraries(runner_fake_module PRIVATE trelk_common channel Qt6::Widgets)
set_target_properties(runner_fake_module PROPERTIES
  OUTPUT_NAME app
  LIBRARY_OUTPUT_DIRECTORY ${RUNNER_UNDER_TEST_DIR}/data
  RUNTIME_OUTPUT_DIRECTORY ${RUNNER_UNDER_TEST_DIR}/data)
set(RUNNER_UNDER_TEST ${RUNNER_UNDER_TEST_DIR}/trelk_helper${CMAKE_EXECUTABLE_SUFFIX})
add_custom_command(OUTPUT ${RUNNER_UNDER_TEST}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:trelk_helper> ${RUNNER_UNDER_TEST}
  DEPENDS trelk_helper)
add_custom_target(runner_under_test DEPENDS ${RUNNER_UNDER_TEST} runner_fake_module)

add_dependencies(test_runner_process runner_under_test)
target_compile_definitions(test_runner_process PRIVATE
  RUNNER_UNDER_TEST="${RUNNER_UNDER_TEST}" RUNNER_PLAIN="$<TARGET_FILE:trelk_helper>")
target_link_libraries(test_runner_badge PRIVATE runner_core)
