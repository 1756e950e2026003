# The generated precompiled headers name no folder of this machine: the compiler cache keys every file
# that uses one on its text, so a full path there makes a clone in another folder miss the whole build.
# Run with -DBUILD_DIR=... -DSOURCE_DIR=...
file(GLOB_RECURSE headers "${BUILD_DIR}/*/cmake_pch.hxx")
list(LENGTH headers count)
if(count EQUAL 0)
  message(FATAL_ERROR "no precompiled header under ${BUILD_DIR}")
endif()
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  foreach(folder IN ITEMS "${SOURCE_DIR}" "${BUILD_DIR}")
    string(FIND "${text}" "${folder}" at)
    if(NOT at EQUAL -1)
      message(SEND_ERROR "${header} names ${folder}:\n${text}")
    endif()
  endforeach()
endforeach()
