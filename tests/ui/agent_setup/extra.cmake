# The wizard's tests drive the setup service against the scenario-following fake agent.
foreach(program test_ui_agent_setup_agent_setup_wizard test_ui_agent_setup_local_agents)
  if(TEST ${program})
    trelk_test_depends(${program} fake_agent)
  endif()
endforeach()
