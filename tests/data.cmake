# Settings file, number texts, trip statistics and the Data unit.
nivra_add_test(number_format_test number_format_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(ini_file_test ini_file_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(data_test data_test.cpp LIBS nivra_core LABELS core)
nivra_add_test(app_path_test app_path_test.cpp LIBS nivra_platform LABELS core)
nivra_add_test(ini_durability_test ini_durability_test.cpp LIBS nivra_core LABELS core)
