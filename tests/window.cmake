# The main window, the program's entry and the Qt string grid, on Qt's offscreen platform. The
# window always runs its real reader thread.
if(TARGET nivra_ui)
  nivra_add_test(window_test window_test.cpp support/window_test_main.cpp LIBS nivra_ui LABELS qt threads)
  nivra_add_test(window_reader_test window_reader_test.cpp support/window_test_main.cpp LIBS nivra_ui LABELS qt threads)
  nivra_add_test(window_history_test window_history_test.cpp support/window_test_main.cpp LIBS nivra_ui LABELS qt threads)
  nivra_add_test(window_calibration_test window_calibration_test.cpp support/window_test_main.cpp LIBS nivra_ui LABELS qt threads)
  nivra_add_test(window_fuel_log_test window_fuel_log_test.cpp support/window_test_main.cpp LIBS nivra_ui LABELS qt threads)
  nivra_add_test(application_test application_test.cpp support/window_test_main.cpp LIBS nivra_ui LABELS qt threads)
  # Its own entry: the application object starts in a Russian session (ru_RU.UTF-8).
  nivra_add_test(window_locale_test window_locale_test.cpp LIBS nivra_ui LABELS qt)
  # Its own entry: the desktop's resolution is set before the application object is made, one
  # executable for each resolution.
  foreach(_dpi 96 120 192)
    nivra_add_test(window_dpi_${_dpi}_test window_dpi_test.cpp LIBS nivra_ui LABELS qt threads)
    target_compile_definitions(window_dpi_${_dpi}_test PRIVATE NIVRA_DESKTOP_DPI=${_dpi})
  endforeach()
endif()
if(TARGET nivra_platform_qt)
  nivra_add_test(string_grid_qt_test string_grid_qt_test.cpp LIBS nivra_platform_qt LABELS qt)
endif()
