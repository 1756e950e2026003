# The builds from the tab drive the stand-in agent program.
if(TEST test_ui_prototypes_mockup_build)
  trelk_test_depends(test_ui_prototypes_mockup_build fake_agent)
endif()
# The viewer's pages run in the browser engine of the room library, where it is built.
if(TEST test_ui_prototypes_viewer_page)
  find_package(Qt6 6.4 QUIET COMPONENTS WebEngineCore)
  if(TARGET Qt6::WebEngineCore)
    # Its headers only: the batch keeps the shared precompiled header, which its defines would spoil.
    trelk_test_program(test_ui_prototypes_viewer_page program)
    target_include_directories(${program}_objects PRIVATE $<TARGET_PROPERTY:Qt6::WebEngineCore,INTERFACE_INCLUDE_DIRECTORIES>)
    trelk_test_link(test_ui_prototypes_viewer_page Qt6::WebEngineCore)
  endif()
endif()
