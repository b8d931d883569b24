# The platform tests that use only the Windows API: built for the layer and, with mingw-w64,
# as a Windows program that runs under Wine. Tests that inspect or set up the simulated
# machine's state stay in the layer's suites alone.
set(winapi_api_test_sources
  iphlpapi/IcmpTest.cpp
  kernel32/StringConversionTest.cpp
  kernel32/SynchTest.cpp
  kernel32/ThreadsTest.cpp
  kernel32/FileApiTest.cpp
  kernel32/ModuleBoundaryTest.cpp
  ole32/ComTest.cpp
  ole32/PropVariantTest.cpp
  oleaut32/OleAutoTest.cpp
  oleaut32/SafeArrayTest.cpp
  ucrtbase/BoundedTextTest.cpp
  winmm/MultimediaTimerTest.cpp
  wmiutils/StatusCodeTextTest.cpp
  ws2_32/EventSelectTest.cpp
  ws2_32/WinsockTest.cpp
  advapi32/RegistryPathTest.cpp
  advapi32/RegistryTextTest.cpp
  advapi32/ControlManagerArgumentsTest.cpp
)
list(TRANSFORM winapi_api_test_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
