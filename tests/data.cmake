# Settings file, number texts, trip statistics and the Data unit.
nivra_add_test(number_format_test number_format_test.cpp LIBS nivra_platform LABELS core)
