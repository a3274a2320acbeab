# Install rules and the Debian package.
if(TARGET nivra)
  install(TARGETS nivra ecu-sim RUNTIME DESTINATION bin)
endif()
