# The counter store, without a window, on real files.
nivra_add_test(counter_store_test counter_store_test.cpp LIBS nivra_core LABELS core threads)
# A folder's flush made to fail through the linker's --wrap of fsync.
nivra_add_test(counter_store_flush_test counter_store_flush_test.cpp LIBS nivra_core LABELS core)
target_link_options(counter_store_flush_test PRIVATE "LINKER:--wrap=fsync")
# The saves of each operation counted through the linker's --wrap of renameat.
nivra_add_test(counter_store_saves_test counter_store_saves_test.cpp LIBS nivra_core LABELS core)
target_link_options(counter_store_saves_test PRIVATE "LINKER:--wrap=renameat")
