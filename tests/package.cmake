# The Debian package, built with cpack from this build and checked with lintian,
# desktop-file-validate and dpkg-deb.
if(TARGET nivra AND TARGET ecu-sim AND TARGET nivra-history)
  find_program(NIVRA_LINTIAN lintian REQUIRED)
  find_program(NIVRA_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  add_test(NAME Package.BuildsAndPassesLintian
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh
      ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-test)
  set(_tools CPACK=${CMAKE_CPACK_COMMAND} LINTIAN=${NIVRA_LINTIAN}
    DESKTOP_FILE_VALIDATE=${NIVRA_DESKTOP_FILE_VALIDATE})
  set_tests_properties(Package.BuildsAndPassesLintian PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "${_tools}")
endif()
