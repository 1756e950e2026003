# The promotion tab's builds drive the stand-in agent program as their agent.
if(TEST test_ui_admin_promo_screen)
  trelk_test_depends(test_ui_admin_promo_screen fake_agent)
endif()
