# The read cycle's own cost (scripted line) and one cycle over a pseudo-terminal.
add_executable(hardware_bench hardware_bench.cpp)
target_link_libraries(hardware_bench PRIVATE nivra_core benchmark::benchmark benchmark::benchmark_main)
