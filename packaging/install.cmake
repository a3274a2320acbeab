# Install rules and the Debian package.
#
# Layout under the prefix (/usr in the package):
#   bin/nivra                    launcher: runs the program from the user's own folder
#   lib/nivra/nivra              the program
#   lib/nivra/ecu-sim            the ECU simulator, for a demo without a car
#   share/nivra/drive-cycles/    the simulator's speed traces
#   share/applications/nivra.desktop, share/icons/hicolor/scalable/apps/nivra.svg
# The program reads and writes nivra.ini in its executable's folder, which a user cannot write
# under /usr; the launcher therefore keeps a copy of the program, and its nivra.ini, in
# ${XDG_DATA_HOME:-~/.local/share}/nivra.
include(GNUInstallDirs)
set(NIVRA_INSTALL_LIBEXEC lib/nivra)

if(TARGET nivra)
  install(TARGETS nivra RUNTIME DESTINATION ${NIVRA_INSTALL_LIBEXEC})
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/nivra-launcher.sh
    DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME nivra)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/nivra.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/nivra.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET ecu-sim)
  install(TARGETS ecu-sim RUNTIME DESTINATION ${NIVRA_INSTALL_LIBEXEC})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/drive-cycles
    DESTINATION ${CMAKE_INSTALL_DATADIR}/nivra OPTIONAL)
endif()

set(CPACK_PACKAGE_NAME nivra)
set(CPACK_PACKAGE_VENDOR "Marlek")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Marlek in-car trip computer for an engine control unit")
set(CPACK_PACKAGE_DESCRIPTION
  "Polls the engine control unit over a serial line and shows engine values, trip counters,\
 fuel consumption and six dial gauges in one window. Includes an ECU simulator for a demo.")
set(CPACK_PACKAGE_CONTACT "Marlek trip computer maintainers <maintainers@users.noreply.c-seed-3b3a2e51.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt and the C++ runtime from the binaries; the fonts the window asks for by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fontconfig")
set(CPACK_GENERATOR DEB)
include(CPack)
