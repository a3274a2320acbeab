# The ECU simulator: its units without the program (core), and the built program over its
# pseudo-terminal (e2e). ecu_sim_runner starts the program for other areas' tests too.
add_library(ecu_sim_runner STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/ecu_sim_runner.cpp)
target_link_libraries(ecu_sim_runner PUBLIC ecu_sim_lib)
target_compile_definitions(ecu_sim_runner PUBLIC ECU_SIM_PATH="$<TARGET_FILE:ecu-sim>")
add_dependencies(ecu_sim_runner ecu-sim)

foreach(_unit reply_codec frame_parser speed_trace vehicle_model options truth fault_plan
              line_output)
  nivra_add_test(ecu_sim_${_unit}_test ecu_sim/${_unit}_test.cpp LIBS ecu_sim_lib LABELS core)
endforeach()
nivra_add_test(ecu_sim_program_test ecu_sim/program_test.cpp LIBS ecu_sim_runner LABELS e2e)
target_compile_definitions(ecu_sim_program_test PRIVATE NIVRA_VERSION="${PROJECT_VERSION}")

foreach(_test ecu_sim_speed_trace_test ecu_sim_vehicle_model_test ecu_sim_program_test)
  target_compile_definitions(${_test} PRIVATE
    DRIVE_CYCLES_DIR="${PROJECT_SOURCE_DIR}/data/drive-cycles")
endforeach()
