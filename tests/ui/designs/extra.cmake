# The tab's builds drive the stand-in agent program as their agent.
if(TEST test_ui_designs_design_screen_state)
  trelk_test_depends(test_ui_designs_design_screen_state fake_agent)
endif()
