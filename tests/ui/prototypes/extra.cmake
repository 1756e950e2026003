# The builds from the tab drive the stand-in agent program.
if(TEST test_ui_prototypes_mockup_build)
  trelk_test_depends(test_ui_prototypes_mockup_build fake_agent)
endif()
