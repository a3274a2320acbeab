# The whole program against the ECU simulator, on Qt's offscreen platform, a private D-Bus with
# a mock logind, and Xvfb for the real window. shell_test_bus comes from shell.cmake.
if(TARGET nivra AND TARGET ecu-sim)
  find_program(NIVRA_XVFB Xvfb REQUIRED)
  find_program(NIVRA_XDOTOOL xdotool REQUIRED)
  find_program(NIVRA_IMPORT import REQUIRED)
  find_program(NIVRA_COMPARE compare REQUIRED)
  find_program(NIVRA_WESTON weston REQUIRED)
  find_program(NIVRA_XRDB xrdb REQUIRED)
  nivra_add_test(e2e_test
    e2e/e2e_support.cpp e2e/counters_test.cpp e2e/lifecycle_test.cpp e2e/power_test.cpp
    e2e/window_test.cpp e2e/install_test.cpp e2e/keeping_counters_test.cpp e2e/link_reason_test.cpp
    e2e/fuel_entry_test.cpp
    LIBS nivra_platform shell_test_bus Qt6::DBus LABELS e2e)
  add_dependencies(e2e_test nivra ecu-sim)
  target_compile_definitions(e2e_test PRIVATE
    NIVRA_PROGRAM="$<TARGET_FILE:nivra>"
    NIVRA_ECU_SIM="$<TARGET_FILE:ecu-sim>"
    NIVRA_UDDS_CYCLE="${PROJECT_SOURCE_DIR}/data/drive-cycles/udds.csv"
    NIVRA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots"
    NIVRA_CMAKE="${CMAKE_COMMAND}" NIVRA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    NIVRA_XVFB="${NIVRA_XVFB}" NIVRA_XDOTOOL="${NIVRA_XDOTOOL}"
    NIVRA_IMPORT="${NIVRA_IMPORT}" NIVRA_COMPARE="${NIVRA_COMPARE}" NIVRA_WESTON="${NIVRA_WESTON}"
    NIVRA_XRDB="${NIVRA_XRDB}")

  # Fuel calibration through the history tool, in a real window.
  if(TARGET nivra-history)
    nivra_add_test(calibration_test e2e/e2e_support.cpp e2e/calibration_test.cpp
      LIBS nivra_platform shell_test_bus LABELS e2e)
    add_dependencies(calibration_test nivra ecu-sim nivra-history)
    target_compile_definitions(calibration_test PRIVATE
      NIVRA_PROGRAM="$<TARGET_FILE:nivra>"
      NIVRA_ECU_SIM="$<TARGET_FILE:ecu-sim>"
      NIVRA_HISTORY="$<TARGET_FILE:nivra-history>"
      NIVRA_OUTPUT_DIR="${CMAKE_BINARY_DIR}/calibration"
      NIVRA_UDDS_CYCLE="${PROJECT_SOURCE_DIR}/data/drive-cycles/udds.csv"
      NIVRA_XVFB="${NIVRA_XVFB}" NIVRA_XDOTOOL="${NIVRA_XDOTOOL}")

    # --apply while the program runs: the request over its socket, answered by its window.
    nivra_add_test(apply_running_test e2e/e2e_support.cpp e2e/apply_running_test.cpp
      LIBS nivra_platform shell_test_bus LABELS e2e)
    add_dependencies(apply_running_test nivra ecu-sim nivra-history)
    target_compile_definitions(apply_running_test PRIVATE
      NIVRA_PROGRAM="$<TARGET_FILE:nivra>"
      NIVRA_ECU_SIM="$<TARGET_FILE:ecu-sim>"
      NIVRA_HISTORY="$<TARGET_FILE:nivra-history>"
      NIVRA_XVFB="${NIVRA_XVFB}" NIVRA_XDOTOOL="${NIVRA_XDOTOOL}")
  endif()
endif()
