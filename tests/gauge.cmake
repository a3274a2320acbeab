nivra_add_test(gauge_test gauge_test.cpp LIBS nivra_core LABELS core)
nivra_add_test(gauge_page_test gauge_page_test.cpp LIBS nivra_core LABELS core)
nivra_add_test(kept_texts_test kept_texts_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(edge_levels_test edge_levels_test.cpp LIBS nivra_platform LABELS core)

if(TARGET nivra_platform_qt)
  nivra_add_test(canvas_qt_test canvas_qt_test.cpp LIBS nivra_platform_qt LABELS qt)
  nivra_add_test(ring_raster_test ring_raster_test.cpp
    LIBS nivra_core nivra_platform_qt LABELS qt)
  nivra_add_test(sector_fill_test sector_fill_test.cpp LIBS nivra_platform_qt LABELS qt)
  nivra_add_test(gauge_picture_test gauge_picture_test.cpp
    LIBS nivra_core nivra_platform_qt LABELS qt)
  target_compile_definitions(gauge_picture_test PRIVATE
    NIVRA_GAUGE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
