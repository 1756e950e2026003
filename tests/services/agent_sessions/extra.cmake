# The real Claude Code and Codex command lines (npm, pinned), for the tests that run them.
set(AGENT_CLIS_DIR ${CMAKE_BINARY_DIR}/agent_clis)
add_custom_target(agent_clis
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/install_agent_clis.sh ${AGENT_CLIS_DIR}
  COMMENT "Real agent command lines from the npm registry"
  VERBATIM)
foreach(program test_services_agent_sessions_agent_programs test_services_agent_sessions_codex_cli)
  if(TEST ${program})
    trelk_test_depends(${program} agent_clis)
  endif()
endforeach()

# A stand-in agent program that follows a scenario file and records what it receives.
add_executable(fake_agent ${CMAKE_CURRENT_LIST_DIR}/fake_agent/fake_agent.cpp)
set_target_properties(fake_agent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake_agent)
foreach(program test_services_agent_sessions_claude_session test_services_agent_sessions_kimi_agent_session
        test_services_agent_sessions_codex_agent_session test_services_agent_sessions_cli_agent_session
        test_services_agent_sessions_agent_run_process)
  if(TEST ${program})
    trelk_test_depends(${program} fake_agent)
  endif()
endforeach()
foreach(program test_services_agent_sessions_claude_session test_services_agent_sessions_codex_agent_session)
  if(TEST ${program})
    trelk_test_depends(${program} agent_clis)
  endif()
endforeach()
# The one-shot runner drives the stand-in as every engine, and the real signed-out command lines.
if(TEST test_services_agent_sessions_agent_run)
  trelk_test_depends(test_services_agent_sessions_agent_run fake_agent agent_clis)
endif()
