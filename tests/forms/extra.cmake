# The form check of the module's sources, and a check that it refuses a second form.
add_test(NAME check_forms COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_forms.sh ${CMAKE_SOURCE_DIR})
add_test(NAME check_forms_refuses COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_forms_refuses.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(check_forms PROPERTIES LABELS plain TIMEOUT 120)
# A run of the check per planted form; a loaded machine takes minutes for them.
set_tests_properties(check_forms_refuses PROPERTIES LABELS plain TIMEOUT 600)
