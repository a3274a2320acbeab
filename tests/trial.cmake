# The field trial: the built program against the ECU simulator, judged from outside through the
# settings file it saves, its liveness and the simulator's truth. The whole drive cycles in real
# time are bench/drive_cycle.sh; these are the shortened runs.
if(TARGET nivra AND TARGET ecu_sim_runner)
  add_library(trial_program_run STATIC trial/program_run.cpp trial/port_watch.cpp
    shell/child_process.cpp)
  target_link_libraries(trial_program_run PUBLIC nivra_platform ecu_sim_runner)
  target_compile_definitions(trial_program_run PUBLIC
    NIVRA_PATH="$<TARGET_FILE:nivra>" DRIVE_CYCLES_DIR="${PROJECT_SOURCE_DIR}/data/drive-cycles")
  add_dependencies(trial_program_run nivra)

  foreach(_test cycle soak settings_file)
    nivra_add_test(trial_${_test}_test trial/${_test}_test.cpp LIBS trial_program_run
      LABELS e2e)
  endforeach()
endif()
