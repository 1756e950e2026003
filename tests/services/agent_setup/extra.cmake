# The agent setup's tests drive the scenario-following fake agent and the real command lines from npm.
foreach(program test_services_agent_setup_setup_process test_services_agent_setup_agent_login
                test_services_agent_setup_agent_setup)
  if(TEST ${program})
    trelk_test_depends(${program} fake_agent)
  endif()
endforeach()
foreach(program test_services_agent_setup_agent_recipe test_services_agent_setup_usage_polling
                test_services_agent_setup_agent_updates)
  if(TEST ${program})
    trelk_test_depends(${program} agent_clis)
  endif()
endforeach()
