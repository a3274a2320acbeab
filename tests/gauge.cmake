nivra_add_test(gauge_test gauge_test.cpp LIBS nivra_core LABELS core)
nivra_add_test(gauge_page_test gauge_page_test.cpp LIBS nivra_core LABELS core)
