# The coding service drives the real Claude Code session against the stand-in agent program.
if(TEST test_services_coding_chats_coding_sessions AND TARGET fake_agent)
  trelk_test_depends(test_services_coding_chats_coding_sessions fake_agent)
endif()
# The epic review drives the real Claude Code session against the stand-in agent, which writes the verdict.
if(TEST test_services_coding_chats_epic_commands AND TARGET fake_agent)
  trelk_test_depends(test_services_coding_chats_epic_commands fake_agent)
endif()
