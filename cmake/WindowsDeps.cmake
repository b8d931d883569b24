# The static libraries that tools/windows/deps.sh and tools/windows/gtest.sh build for the
# target in build/windows-deps/<triple>. halvetor_windows_deps(<top> <script> <lib>...) sets
# HALVETOR_WINDOWS_DEPS there and stops the configure when a named lib<lib>.a is missing,
# naming the script that makes it.
function(halvetor_windows_deps top script)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(triple i686-w64-mingw32)
  else()
    set(triple x86_64-w64-mingw32)
  endif()
  set(HALVETOR_WINDOWS_DEPS "${top}/build/windows-deps/${triple}"
      CACHE PATH "Where the Windows libraries built for this target are")
  foreach(lib ${ARGN})
    if(NOT EXISTS ${HALVETOR_WINDOWS_DEPS}/lib/lib${lib}.a)
      message(FATAL_ERROR "lib${lib}.a is missing in ${HALVETOR_WINDOWS_DEPS}: run tools/windows/${script} first")
    endif()
  endforeach()
endfunction()
