# The reader thread's polling rate against the simulator, over a pseudo-terminal.
if(TARGET ecu_sim_runner)
  add_executable(poll_rate_bench ${CMAKE_CURRENT_SOURCE_DIR}/poll_rate_bench.cpp)
  target_link_libraries(poll_rate_bench PRIVATE nivra_core ecu_sim_runner)
endif()
