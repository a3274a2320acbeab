nivra_add_test(lock_object_test lock_object_test.cpp LIBS nivra_platform LABELS core threads)
