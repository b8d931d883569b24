# System code builds on Linux as against the real SDK: every compile of a system target runs
# through system-includes.sh, which fails it with a message when the system's code includes a
# POSIX header, or any header but the C++ standard library, Windows SDK names (served by
# platform/winapi), platform/kit, platform/afx, the x86 intrinsics, expat and OpenSSL. The
# platform headers it includes may include what they need.

# The headers of the C++17 standard library, the C library's among them.
set(halvetor_standard_headers
  algorithm any array atomic bitset cassert ccomplex cctype cerrno cfenv cfloat charconv chrono
  cinttypes ciso646 climits clocale cmath codecvt complex condition_variable csetjmp csignal
  cstdalign cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath ctime cuchar cwchar
  cwctype deque exception execution filesystem forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory
  memory_resource mutex new numeric optional ostream queue random ratio regex scoped_allocator set
  shared_mutex sstream stack stdexcept streambuf string string_view strstream system_error thread
  tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
  setjmp.h signal.h stdalign.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h
  tgmath.h time.h uchar.h wchar.h wctype.h)
# The x86 intrinsics, which the compilers for Windows have under the same names; expat's;
# OpenSSL's are everything under openssl/.
set(halvetor_library_headers mmintrin.h xmmintrin.h emmintrin.h pmmintrin.h tmmintrin.h smmintrin.h
    nmmintrin.h wmmintrin.h immintrin.h expat.h expat_external.h)

set(halvetor_system_folders ${PROJECT_SOURCE_DIR}/common ${PROJECT_SOURCE_DIR}/win32
    ${PROJECT_SOURCE_DIR}/virtual_devices ${PROJECT_SOURCE_DIR}/desktop_duplication)
set(halvetor_platform_folders ${PROJECT_SOURCE_DIR}/platform/winapi/include ${PROJECT_SOURCE_DIR}/platform/kit
    ${PROJECT_SOURCE_DIR}/platform/afx/include)
set(halvetor_search_folders ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} ${CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES})
list(REMOVE_DUPLICATES halvetor_search_folders)

function(halvetor_shell_array out name)
  set(text "${name}=(")
  foreach(item ${ARGN})
    string(APPEND text "\n  \"${item}\"")
  endforeach()
  set(${out} "${text}\n)\n" PARENT_SCOPE)
endfunction()
halvetor_shell_array(systems system_folders ${halvetor_system_folders})
halvetor_shell_array(platforms platform_folders ${halvetor_platform_folders})
halvetor_shell_array(searches search_folders ${halvetor_search_folders})
halvetor_shell_array(names allowed_names ${halvetor_standard_headers} ${halvetor_library_headers})
# Named by the check and its settings: the compile commands change with either, so a changed
# check looks at the system's code again.
set(halvetor_system_check ${PROJECT_SOURCE_DIR}/cmake/system-includes.sh)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${halvetor_system_check})
file(MD5 ${halvetor_system_check} check_hash)
string(MD5 settings_hash "${check_hash}${systems}${platforms}${searches}${names}")
set(halvetor_system_settings ${CMAKE_BINARY_DIR}/system-includes/${settings_hash}.settings)
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/system-includes)
file(WRITE ${halvetor_system_settings} "${systems}${platforms}${searches}${names}")

# Marks the targets as system code; each target's own folder counts as system code too.
function(halvetor_system_code)
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(language C CXX)
      set(launcher bash ${halvetor_system_check} ${halvetor_system_settings} ${folder})
      # A launcher set before (a compiler cache) runs the compile under the check.
      get_target_property(before ${target} ${language}_COMPILER_LAUNCHER)
      if(before)
        list(APPEND launcher ${before})
      endif()
      set_target_properties(${target} PROPERTIES ${language}_COMPILER_LAUNCHER "${launcher}")
    endforeach()
  endforeach()
endfunction()
