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

# The launcher alone, fast (the e2e InstalledLauncher test runs it with the real program): the
# copy is made, renewed when it differs, also while the old one runs, and otherwise left alone.
add_test(NAME Launcher.RenewsItsCopyOnlyWhenTheInstalledProgramDiffers
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/launcher_test.sh
    ${PROJECT_SOURCE_DIR}/packaging/nivra-launcher.sh ${CMAKE_CURRENT_BINARY_DIR}/launcher-test)
set_tests_properties(Launcher.RenewsItsCopyOnlyWhenTheInstalledProgramDiffers PROPERTIES
  LABELS core TIMEOUT 120)

# The car build configures without GoogleTest and Google Benchmark and keeps what the package
# needs.
find_program(NIVRA_NINJA ninja REQUIRED)
add_test(NAME Package.CarBuildNeedsNoTestLibraries
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/car_build_test.sh
    ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/car-build-test)
set_tests_properties(Package.CarBuildNeedsNoTestLibraries PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "CMAKE=${CMAKE_COMMAND};NINJA=${NIVRA_NINJA}")
