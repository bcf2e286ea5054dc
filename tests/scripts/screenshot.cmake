# scripts/screenshot, stopped early, keeps to what it started and cleans up after itself.
add_test(NAME screenshot_alone
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/screenshot_alone.sh ${PROJECT_SOURCE_DIR})
