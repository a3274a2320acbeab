# The serial port adapter on a pseudo-terminal, and the ECU read cycle against the scripted
# line (and once over a pseudo-terminal).
nivra_add_test(serial_port_test serial_port_test.cpp LIBS nivra_core LABELS core threads)
# The test plays a USB serial driver's answers to the low-latency request.
target_link_options(serial_port_test PRIVATE -Wl,--wrap=ioctl)
nivra_add_test(hardware_test hardware_test.cpp LIBS nivra_core LABELS core threads)

if(NIVRA_FUZZ)
  # Hardware.cpp is compiled in, so that the fuzzer instruments the frame reader itself.
  add_executable(fuzz_read_sample fuzz_read_sample.cpp ${PROJECT_SOURCE_DIR}/src/Hardware.cpp
    ${PROJECT_SOURCE_DIR}/platform/named_mutex.cpp)
  target_compile_options(fuzz_read_sample PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_read_sample PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_read_sample PRIVATE Threads::Threads rt)
  set_target_properties(fuzz_read_sample PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

# The read cycle's system calls on a pseudo-terminal fed at line speed; the test counts the
# calls on the port by wrapping them.
nivra_add_test(reader_wakeups_test reader_wakeups_test.cpp LIBS nivra_core LABELS core)
target_link_options(reader_wakeups_test PRIVATE -Wl,--wrap=read -Wl,--wrap=readv -Wl,--wrap=write
  -Wl,--wrap=writev -Wl,--wrap=poll)
