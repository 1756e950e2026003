# Quitting ends the stand-in agent's tree too.
if(TEST test_services_shell_exit_trees)
  trelk_test_depends(test_services_shell_exit_trees fake_agent)
endif()
