# Figures of the real window: bench/window_figures.sh runs the program under Xvfb against the
# simulator; this probe times its first paint.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(NIVRA_XCB QUIET IMPORTED_TARGET xcb)
endif()
if(NIVRA_XCB_FOUND)
  add_executable(first_paint_probe first_paint_probe.cpp)
  target_link_libraries(first_paint_probe PRIVATE PkgConfig::NIVRA_XCB)
endif()
