nivra_add_test(thread_test thread_test.cpp LIBS nivra_platform LABELS core threads)
nivra_add_test(read_thread_test read_thread_test.cpp LIBS nivra_core LABELS core threads)
nivra_add_test(tick_test tick_test.cpp LIBS nivra_platform LABELS core threads)
