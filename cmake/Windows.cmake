# The Windows build under mingw-w64. The service program and the device library ship as
# 32-bit binaries, the desktop duplication library as a 64-bit one. The 64-bit build makes the
# other two as well: a machine without 32-bit user mode runs those under a 64-bit Wine.
if(HALVETOR_WERROR)
  add_compile_options(-Werror)
endif()
# No runtime DLLs beside the binaries: the C++ runtime and winpthreads are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

# platform/winapi's place: the real API, Unicode throughout.
add_library(winapi INTERFACE)
target_compile_definitions(winapi INTERFACE UNICODE _UNICODE)
target_link_libraries(winapi INTERFACE ws2_32 iphlpapi ole32 oleaut32 uuid wtsapi32 userenv shell32
                                       advapi32 user32 gdi32 cfgmgr32 strmiids winmm propsys wbemuuid ksuser
                                       d3d11 dxgi d3dcompiler_47)
add_library(winapi_entry INTERFACE)
target_link_options(winapi_entry INTERFACE -municode)

# expat and libcrypto, built for this target by tools/windows/deps.sh.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsDeps.cmake)
halvetor_windows_deps(${PROJECT_SOURCE_DIR} deps.sh expat crypto)
add_library(EXPAT::EXPAT STATIC IMPORTED)
set_target_properties(EXPAT::EXPAT PROPERTIES
  IMPORTED_LOCATION ${HALVETOR_WINDOWS_DEPS}/lib/libexpat.a
  INTERFACE_INCLUDE_DIRECTORIES ${HALVETOR_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${HALVETOR_WINDOWS_DEPS}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${HALVETOR_WINDOWS_DEPS}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt")
add_library(Threads::Threads INTERFACE IMPORTED)

add_subdirectory(platform/kit)
add_subdirectory(platform/afx)
add_subdirectory(common)
add_subdirectory(win32/QvPlayer/HalvetorService)
add_subdirectory(virtual_devices)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_subdirectory(desktop_duplication)
  add_subdirectory(tests/wine/windows)
endif()

# The SDK's headers depend on their order (winsock2.h before windows.h, initguid.h before the
# GUIDs it defines), which batches of these targets' sources break: they compile one by one.
set_target_properties(common morvane_core PROPERTIES UNITY_BUILD OFF)
