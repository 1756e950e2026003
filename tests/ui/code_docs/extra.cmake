# The wizard follows real runs of the stand-in agent program.
if(TEST test_ui_code_docs_code_docs_wizard)
  trelk_test_depends(test_ui_code_docs_code_docs_wizard fake_agent)
endif()
# The demo platform's code documentation routes, with the stand-in agent.
if(TEST test_ui_code_docs_demo_code_docs)
  trelk_test_objects(test_ui_code_docs_demo_code_docs demo_platform_lib)
  trelk_test_depends(test_ui_code_docs_demo_code_docs fake_agent)
endif()
