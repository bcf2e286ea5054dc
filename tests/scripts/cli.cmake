# The command line's tests use its pieces, and its integration test runs the built program; it and
# the demo's test also run the simulator program.
foreach(cli_test_target IN ITEMS cli_test cli_text_test terminal_qr_test archive_cli_options_test
    archive_cli_test)
  if(TARGET ${cli_test_target})
    target_link_libraries(${cli_test_target} PRIVATE kelpmoor_cli)
  endif()
endforeach()
if(TARGET cli_test AND TARGET kelpmoor-cli AND TARGET qzone-sim)
  add_dependencies(cli_test kelpmoor-cli qzone-sim)
endif()
foreach(cli_program_test IN ITEMS archive_cli_test cli_archive_test)
  if(TARGET ${cli_program_test} AND TARGET kelpmoor-cli)
    add_dependencies(${cli_program_test} kelpmoor-cli)
  endif()
endforeach()
if(TARGET demo_process_test AND TARGET qzone-sim)
  add_dependencies(demo_process_test qzone-sim)
endif()
