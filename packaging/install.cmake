# Install rules and the Debian package.
#
# Layout under the prefix (/usr in the package):
#   bin/nivra                    launcher: runs the program from the user's own folder
#   bin/nivra-history            the refuel and trip-reset history: table, chart, calibration
#   lib/nivra/nivra              the program
#   lib/nivra/ecu-sim            the ECU simulator, for a demo without a car
#   share/nivra/drive-cycles/    the simulator's speed traces
#   share/applications/nivra.desktop, share/icons/hicolor/scalable/apps/nivra.svg
#   lib/systemd/system/nivra-kiosk@.service   full screen at boot under cage; not enabled
#   share/man/man1/nivra.1.gz, ecu-sim.1.gz, nivra-history.1.gz
#   share/doc/nivra/copyright, changelog.gz, README.drive-cycles.md
# The program reads and writes nivra.ini in its executable's folder, which a user cannot write
# under /usr; the launcher therefore keeps a copy of the program, and its nivra.ini, in
# ${XDG_DATA_HOME:-~/.local/share}/nivra.
# The car build (-DNIVRA_WITH_TESTS=OFF) makes only what the package needs.
include(GNUInstallDirs)
set(NIVRA_INSTALL_LIBEXEC lib/nivra)
set(NIVRA_INSTALL_SYSTEMD_UNITS lib/systemd/system)

if(TARGET nivra)
  install(TARGETS nivra RUNTIME DESTINATION ${NIVRA_INSTALL_LIBEXEC})
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/nivra-launcher.sh
    DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME nivra)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/nivra.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/nivra.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/nivra.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # A template unit: the package enables nothing, the administrator enables one per user.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/nivra-kiosk@.service
    DESTINATION ${NIVRA_INSTALL_SYSTEMD_UNITS})
endif()
if(TARGET ecu-sim)
  install(TARGETS ecu-sim RUNTIME DESTINATION ${NIVRA_INSTALL_LIBEXEC})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/drive-cycles
    DESTINATION ${CMAKE_INSTALL_DATADIR}/nivra OPTIONAL PATTERN README.md EXCLUDE)
  install(FILES ${PROJECT_SOURCE_DIR}/data/drive-cycles/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.drive-cycles.md OPTIONAL)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/ecu-sim.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET nivra-history)
  install(TARGETS nivra-history RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/nivra-history.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian compresses manual pages and the changelog with gzip -9n (no name, no time stamp).
set(_nivra_gzipped)
foreach(_doc nivra.1 ecu-sim.1 nivra-history.1 changelog)
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/${_doc}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/${_doc} > ${_gz}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${_doc} VERBATIM)
  list(APPEND _nivra_gzipped ${_gz})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_target(nivra_docs ALL DEPENDS ${_nivra_gzipped})

set(CPACK_PACKAGE_NAME nivra)
set(CPACK_PACKAGE_VENDOR "Marlek")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Marlek in-car trip computer for an engine control unit")
set(CPACK_PACKAGE_DESCRIPTION [[
The trip computer polls the engine control unit of a car over a serial line
(4800 baud, a USB or Bluetooth serial adapter) and shows engine speed, vehicle
speed, injector pulse width, coolant temperature, battery voltage, engine load
and fuel level in one window, with six dial gauges and a table of fuel used,
consumption, cost, average speed, distance and time for five trip counters.

Includes an ECU simulator and standard drive cycles for a demonstration
without a car, and nivra-history, which lists the refuels and trip resets
the computer recorded, charts the consumption of each tank and corrects the
injector flow from the litres actually pumped.]])
set(CPACK_PACKAGE_CONTACT "Marlek trip computer maintainers <maintainers@users.noreply.c-seed-3b3a2e51.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt and the C++ runtime from the binaries; the fonts the window asks for by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fontconfig")
# Qt's platform plugin for a Wayland session (without it Qt falls back to XWayland, if any).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# The kiosk compositor the boot-to-dashboard unit runs the program in.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cage")
set(CPACK_GENERATOR DEB)
include(CPack)
