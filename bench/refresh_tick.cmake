# The refresh tick of the main window and the gauge page's repaint, offscreen.
if(TARGET nivra_ui)
  add_executable(refresh_tick_bench refresh_tick_bench.cpp)
  target_link_libraries(refresh_tick_bench PRIVATE nivra_ui benchmark::benchmark)
endif()
