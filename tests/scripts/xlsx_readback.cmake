# Writes sample workbooks through the XLSX export and reads them back with openpyxl.
add_executable(xlsx_sample ${CMAKE_CURRENT_LIST_DIR}/xlsx_sample.cpp)
target_link_libraries(xlsx_sample PRIVATE kelpmoor_core)

set(XLSX_SAMPLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/xlsx_sample_workbooks)
add_test(NAME xlsx_sample COMMAND xlsx_sample ${XLSX_SAMPLE_DIR})
set_tests_properties(xlsx_sample PROPERTIES FIXTURES_SETUP xlsx_samples)

# Debian's interpreter, which has python3-openpyxl. Without it (or without openpyxl) these tests
# fail rather than vanish.
set(KELPMOOR_PYTHON3 /usr/bin/python3)
foreach(kind messages users empty)
  add_test(NAME xlsx_readback_${kind}
    COMMAND ${KELPMOOR_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/xlsx_readback.py
            ${XLSX_SAMPLE_DIR}/10001_${kind}_data.xlsx ${kind})
  set_tests_properties(xlsx_readback_${kind} PROPERTIES FIXTURES_REQUIRED xlsx_samples)
endforeach()
