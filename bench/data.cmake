# The Data unit's statistics, the settings load and the counter save.
add_executable(data_bench data_bench.cpp)
target_link_libraries(data_bench PRIVATE nivra_core benchmark::benchmark)

# The counter store's saves.
add_executable(counter_store_bench counter_store_bench.cpp)
target_link_libraries(counter_store_bench PRIVATE nivra_core benchmark::benchmark)

# The fuel log read with its figures.
add_executable(fuel_log_bench fuel_log_bench.cpp)
target_link_libraries(fuel_log_bench PRIVATE nivra_core benchmark::benchmark)
