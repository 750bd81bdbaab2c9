# The calibration mathematics is standard C++ but lives with its tasks: compile it into the target.
target_sources(${target} PRIVATE ${JZ_ROOT}/tasks/cal_math.cpp)
