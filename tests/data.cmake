# Settings file, number texts, trip statistics and the Data unit.
nivra_add_test(number_format_test number_format_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(ini_file_test ini_file_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(data_test data_test.cpp LIBS nivra_core LABELS core)
nivra_add_test(app_path_test app_path_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(ini_durability_test ini_durability_test.cpp LIBS nivra_core LABELS core)
# The save's system calls reach the test's recorders through the linker's --wrap.
nivra_add_test(ini_save_order_test ini_save_order_test.cpp LIBS nivra_platform LABELS core)
target_link_options(ini_save_order_test PRIVATE
  "LINKER:--wrap=open,--wrap=openat,--wrap=write,--wrap=pwrite,--wrap=ftruncate"
  "LINKER:--wrap=fsync,--wrap=fdatasync,--wrap=close,--wrap=rename,--wrap=renameat")

if(NIVRA_FUZZ)
  # The settings-file sources are compiled in, so that the fuzzer instruments them.
  add_executable(fuzz_ini_file fuzz_ini_file.cpp ${PROJECT_SOURCE_DIR}/platform/ini_file.cpp
    ${PROJECT_SOURCE_DIR}/platform/ini_text.cpp ${PROJECT_SOURCE_DIR}/platform/number_format.cpp)
  target_compile_options(fuzz_ini_file PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_ini_file PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_ini_file PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
