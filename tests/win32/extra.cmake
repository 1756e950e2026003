# The Windows cores of the platform layer and the runner's Win32 files, built with mingw-w64 and run
# under Wine (scripts/wine_checks.sh); skipped only where mingw-w64 or wine64 is missing.
add_test(NAME test_win32_wine COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine_checks.sh ${CMAKE_BINARY_DIR}/win32)
set_tests_properties(test_win32_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 COST 60)
