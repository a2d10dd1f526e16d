# A dropped task does not compile in a unit built without the precompiled header, and the same unit with the
# task awaited does. -DBUILD=<the build folder>; the two units are the targets build_check_dropped_task and
# build_check_awaited_task, left out of the normal build.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target build_check_awaited_task
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unit with its task awaited does not compile:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target build_check_dropped_task
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "a dropped task compiles without the precompiled header")
endif()
if(NOT "${out}${err}" MATCHES "await the task or hand it to detach")
  message(FATAL_ERROR "the planted unit fails, but not for its dropped task:\n${out}${err}")
endif()
