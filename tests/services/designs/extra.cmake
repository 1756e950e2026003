# The builds drive the stand-in agent program as their agent.
if(TEST test_services_designs_design_service)
  trelk_test_depends(test_services_designs_design_service fake_agent)
endif()
