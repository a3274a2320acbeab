nivra_add_test(lock_object_test lock_object_test.cpp LIBS nivra_platform LABELS core threads)
# Copies of the program as other users (root only; skipped otherwise).
nivra_add_test(folder_lock_test folder_lock_test.cpp LIBS nivra_platform LABELS core)
