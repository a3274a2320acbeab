if(TARGET nivra_platform_qt)
  add_executable(gauge_paint_bench gauge_paint_bench.cpp)
  target_link_libraries(gauge_paint_bench PRIVATE nivra_core nivra_platform_qt
    benchmark::benchmark)
endif()
