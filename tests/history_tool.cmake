# The history tool: its units without Qt (core), and the built nivra-history run as a process
# on real files (e2e).
nivra_add_test(history_units_test history_tool/history_units_test.cpp LIBS nivra_history_lib
  LABELS core)

if(TARGET nivra-history)
  nivra_add_test(history_tool_test history_tool/tool_test.cpp LIBS nivra_platform LABELS e2e)
  nivra_add_test(history_chart_test history_tool/chart_test.cpp LIBS Qt6::Gui LABELS e2e)
  foreach(_test history_tool_test history_chart_test)
    target_compile_definitions(${_test} PRIVATE NIVRA_HISTORY_PATH="$<TARGET_FILE:nivra-history>"
      NIVRA_VERSION="${PROJECT_VERSION}")
    add_dependencies(${_test} nivra-history)
  endforeach()
endif()
