# The window's argument test runs the built window program, found by its target.
if(TARGET window_args_test)
  if(TARGET kelpmoor)
    target_compile_definitions(window_args_test PRIVATE
      KELPMOOR_WINDOW_PROGRAM="$<TARGET_FILE:kelpmoor>")
    add_dependencies(window_args_test kelpmoor)
    if(TARGET qzone-sim)
      add_dependencies(window_args_test qzone-sim)
    endif()
  else()
    target_compile_definitions(window_args_test PRIVATE KELPMOOR_WINDOW_PROGRAM="")
  endif()
endif()
