# The program's shell: single instance, shutdown signals, power events.
nivra_add_test(single_instance_test single_instance_test.cpp shell/child_process.cpp
  LIBS nivra_platform LABELS core)

if(TARGET nivra_platform_qt)
  find_program(NIVRA_DBUS_DAEMON dbus-daemon REQUIRED)
  # python3-dbusmock is a Debian package: it belongs to the system's python, not to one that
  # happens to come first on PATH.
  find_program(NIVRA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_library(shell_test_bus STATIC shell/private_bus.cpp shell/child_process.cpp)
  target_link_libraries(shell_test_bus PUBLIC Qt6::DBus)
  target_compile_definitions(shell_test_bus PRIVATE
    NIVRA_DBUS_DAEMON="${NIVRA_DBUS_DAEMON}" NIVRA_SYSTEM_PYTHON="${NIVRA_SYSTEM_PYTHON}")

  nivra_add_test(signals_test signals_test.cpp LIBS nivra_platform_qt LABELS qt)
  nivra_add_test(power_events_test power_events_test.cpp support/tsan_uninstrumented_qt.cpp
    LIBS nivra_platform_qt shell_test_bus LABELS qt)
  nivra_add_test(bus_subscription_test bus_subscription_test.cpp
    support/tsan_uninstrumented_qt.cpp LIBS nivra_platform_qt shell_test_bus LABELS qt threads)
endif()

nivra_add_test(bus_address_test bus_address_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(command_line_test command_line_test.cpp LIBS nivra_core LABELS core)
target_compile_definitions(command_line_test PRIVATE NIVRA_VERSION="${PROJECT_VERSION}")
nivra_add_test(raise_request_test raise_request_test.cpp shell/child_process.cpp
  LIBS nivra_platform LABELS core)
nivra_add_test(calibration_request_test calibration_request_test.cpp LIBS nivra_core LABELS core)
