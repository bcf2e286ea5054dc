# The command line's tests use its pieces, and its integration test runs the built program.
foreach(cli_test_target IN ITEMS cli_test cli_text_test terminal_qr_test)
  if(TARGET ${cli_test_target})
    target_link_libraries(${cli_test_target} PRIVATE kelpmoor_cli)
  endif()
endforeach()
if(TARGET cli_test AND TARGET kelpmoor-cli)
  add_dependencies(cli_test kelpmoor-cli qzone-sim)
endif()
