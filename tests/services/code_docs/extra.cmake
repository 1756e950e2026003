# The run drives the stand-in agent program as its agent.
if(TEST test_services_code_docs_code_docs_run)
  trelk_test_depends(test_services_code_docs_code_docs_run fake_agent)
endif()
# The copy's limits are shown with a tree of 40,000 files: seconds of file system work.
trelk_test_cost(test_services_code_docs_code_copy 9)
# The save runs the stand-in agent for the layouts.
if(TEST test_services_code_docs_code_docs_save)
  trelk_test_depends(test_services_code_docs_code_docs_save fake_agent)
endif()
