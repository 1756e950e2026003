# The real Claude Code and Codex command lines (npm, pinned), for the tests that run them.
set(AGENT_CLIS_DIR ${CMAKE_BINARY_DIR}/agent_clis)
add_custom_target(agent_clis
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/install_agent_clis.sh ${AGENT_CLIS_DIR}
  COMMENT "Real agent command lines from the npm registry"
  VERBATIM)
foreach(program test_services_agent_sessions_agent_runner test_services_agent_sessions_codex_cli)
  if(TARGET ${program})
    add_dependencies(${program} agent_clis)
    target_compile_definitions(${program} PRIVATE AGENT_CLIS_DIR="${AGENT_CLIS_DIR}")
  endif()
endforeach()
