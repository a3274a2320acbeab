nivra_add_test(lock_object_test lock_object_test.cpp LIBS Threads::Threads rt LABELS core threads)
