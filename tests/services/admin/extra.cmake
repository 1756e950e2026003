# The promotion builds drive the stand-in agent program as their agent.
if(TEST test_services_admin_promo_service)
  trelk_test_depends(test_services_admin_promo_service fake_agent)
endif()
