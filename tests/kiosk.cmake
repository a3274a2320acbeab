# The boot-to-dashboard unit: read by systemd, and its command run under a real headless cage.
find_program(NIVRA_SYSTEMD_ANALYZE systemd-analyze)
add_test(NAME KioskUnit.PassesSystemdAnalyzeVerify
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kiosk/unit_verify_test.sh
    ${PROJECT_SOURCE_DIR}/packaging/nivra-kiosk@.service ${CMAKE_CURRENT_BINARY_DIR}/kiosk-verify)
set_tests_properties(KioskUnit.PassesSystemdAnalyzeVerify PROPERTIES LABELS core
  SKIP_RETURN_CODE 77 ENVIRONMENT "SYSTEMD_ANALYZE=${NIVRA_SYSTEMD_ANALYZE}")

# nivra --autostart: the built program itself, with a real configuration folder.
if(TARGET nivra)
  find_program(NIVRA_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  nivra_add_test(autostart_test autostart_test.cpp shell/child_process.cpp LABELS core)
  add_dependencies(autostart_test nivra)
  target_compile_definitions(autostart_test PRIVATE NIVRA_PROGRAM="$<TARGET_FILE:nivra>"
    NIVRA_DESKTOP_FILE_VALIDATE="${NIVRA_DESKTOP_FILE_VALIDATE}")
endif()

# The unit's command under a real headless cage (as uid 65534 when run as root).
if(TARGET nivra)
  find_program(NIVRA_CAGE cage REQUIRED)
  find_program(NIVRA_GRIM grim REQUIRED)
  find_program(NIVRA_CONVERT convert REQUIRED)
  add_test(NAME KioskUnit.CommandFillsCageOutputWithTheDashboard
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kiosk/cage_test.sh ${CMAKE_BINARY_DIR}
      ${PROJECT_SOURCE_DIR}/packaging/nivra-kiosk@.service ${CMAKE_CURRENT_BINARY_DIR}/kiosk-cage)
  set_tests_properties(KioskUnit.CommandFillsCageOutputWithTheDashboard PROPERTIES
    LABELS e2e TIMEOUT 180 ENVIRONMENT
    "CMAKE=${CMAKE_COMMAND};CAGE=${NIVRA_CAGE};GRIM=${NIVRA_GRIM};CONVERT=${NIVRA_CONVERT}")
endif()
