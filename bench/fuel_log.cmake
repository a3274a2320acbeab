# The fuel log page's pictures for the README (bench/fuel_log_pictures.sh).
if(TARGET nivra_ui)
  add_executable(fuel_log_pictures fuel_log_pictures.cpp)
  target_link_libraries(fuel_log_pictures PRIVATE nivra_ui)
  target_include_directories(fuel_log_pictures PRIVATE ${PROJECT_SOURCE_DIR})
endif()
