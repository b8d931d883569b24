# Sources compiled alone, outside the unity batches: each mixes the Linux headers with the
# Windows ones, or shares a file-local name with a source of the same target.
set(halvetor_unity_alone
  common_tests               tests/common/ListenProbe.cpp
  common_tests               tests/common/LoopbackClient.cpp
  common_tests               tests/common/QvSocketManagerTest.cpp
  desktop_duplication_tests  tests/desktop_duplication/DrawCursorTest.cpp
  e2e_tests                  tests/e2e/HostileClientTest.cpp
  halvetor_service           win32/QvPlayer/HalvetorService/QvWin32ServiceChannel.cpp
  halvetor_service           win32/QvPlayer/HalvetorService/QvWin32ServiceDevices.cpp
  machine                    platform/machine/src/FileShareTable.cpp
  machine                    platform/machine/src/ProcessTable.cpp
  machine                    platform/machine/src/Registry.cpp
  machine                    platform/machine/src/SessionTable.cpp
  machine_console            tools/machine/PnpUtilCommand.cpp
  machine_console            tools/machine/RouteCommand.cpp
  machine_console            tools/machine/ScCommand.cpp
  winapi                     platform/winapi/src/advapi32/ServiceControl.cpp
  winapi                     platform/winapi/src/advapi32/ServiceDispatcher.cpp
  winapi                     platform/winapi/src/iphlpapi/Icmp.cpp
  winapi                     platform/winapi/src/iphlpapi/IpHelper.cpp
  winapi                     platform/winapi/src/kernel32/NamedSyncObject.cpp
  winapi                     platform/winapi/src/shared/DeviceEvents.cpp
  winapi                     platform/winapi/src/shared/HandleTable.cpp
  winapi                     platform/winapi/src/wbemprox/WbemLocator.cpp
  winapi                     platform/winapi/src/wbemprox/WbemServices.cpp
  winapi                     platform/winapi/src/ws2_32/NameResolver.cpp
  winapi                     platform/winapi/src/ws2_32/SocketObject.cpp
  winapi_tests               tests/platform/winapi/iphlpapi/RouteTableApiTest.cpp
)

# halvetor_unity_alone holds pairs: a target, then a source path relative to the project.
list(LENGTH halvetor_unity_alone count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET halvetor_unity_alone ${i} target)
    list(GET halvetor_unity_alone ${j} file)
    if(TARGET ${target})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endif()
