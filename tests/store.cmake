# The counter store, without a window, on real files.
nivra_add_test(counter_store_test counter_store_test.cpp LIBS nivra_core LABELS core threads)
