// The Configuration Manager's device interface lists: sizes and multi-strings of the present
// interfaces of a class, and its CR_ codes.
#include <windows.h>

#include <cfgmgr32.h>
#include <machine/Devices.h>

#include <gtest/gtest.h>

#include "DriverRecords.h"
#include "TempMachine.h"

namespace {

using machine::Driver;

class DeviceInterfaceListTest : public test_support::MachineTest {
 protected:
  // The list of the class as one multi-string, read with the size the first call gave.
  std::wstring List(GUID guid, ULONG* size) {
    // The size is in WCHARs and includes the extra zero that closes the multi-string. The list
    // call is then given exactly that many.
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(size, &guid, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT), CR_SUCCESS);
    // Filling with 'x' makes any character the list call failed to write show up, instead of
    // reading as a terminator.
    std::vector<WCHAR> buffer(*size, L'x');
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&guid, nullptr, buffer.data(), *size, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    // Keeps every character, embedded zeros included, so callers can split the multi-string
    // themselves.
    return std::wstring(buffer.data(), buffer.size());
  }
  // Taken from machine_ when the fixture is built. The tests below count on driver changes made
  // through it showing up in the Configuration Manager answers.
  machine::Devices devices_ = machine_->Devices();
};

TEST_F(DeviceInterfaceListTest, DefaultMachineHasOneBusAndOneMonitorInterface) {
  for (GUID guid : {test_support::kBusInterfaceGuid, test_support::kMonitorInterfaceGuid}) {
    ULONG size = 0;
    std::wstring list = List(guid, &size);
    // One path, its terminator and the list's closing zero: a 40-character path gives size 42, so
    // any real path makes size greater than 2.
    ASSERT_GT(size, 2u);
    std::wstring first = list.c_str();
    // c_str() stops at the first zero, so first holds only the first path, and exactly two zeros
    // must follow it.
    EXPECT_EQ(first.size() + 2, size);
    EXPECT_EQ(list[size - 1], L'\0');
    EXPECT_EQ(first.rfind(L"\\\\?\\", 0), 0u);
  }
  // The bus class and the monitor class must expose different interfaces.
  EXPECT_NE(test_support::FirstInterface(test_support::kBusInterfaceGuid),
            test_support::FirstInterface(test_support::kMonitorInterfaceGuid));
}

TEST_F(DeviceInterfaceListTest, RemovedDriverLeavesAnEmptyList) {
  devices_.RemoveDriver(Driver::kBus);
  // Starting at 99 shows that the size call really overwrote it.
  ULONG size = 99;
  std::wstring list = List(test_support::kBusInterfaceGuid, &size);
  // An empty multi-string is a single zero, so its size is 1.
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(list[0], L'\0');
  // Installing the driver again brings the bus interface back.
  devices_.InstallDriver(Driver::kBus);
  EXPECT_FALSE(test_support::FirstInterface(test_support::kBusInterfaceGuid).empty());
}

TEST_F(DeviceInterfaceListTest, TwoInstancesGiveTwoStrings) {
  devices_.SetInterfaceCount(Driver::kBus, 2);
  ULONG size = 0;
  std::wstring list = List(test_support::kBusInterfaceGuid, &size);
  std::wstring first = list.c_str();
  // The second path starts one character past the first path's terminator.
  std::wstring second = list.c_str() + first.size() + 1;
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
  // Two path terminators plus the list's closing zero give the 3 extra characters.
  EXPECT_EQ(first.size() + second.size() + 3, size);
  EXPECT_EQ(devices_.InterfacePaths(Driver::kBus).size(), 2u);
  // Both lead to the bus driver, which notes the interface a request came through.
  EXPECT_EQ(test_support::SendRecord(second, 0x2A4000, test_support::BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  EXPECT_EQ(test_support::SendRecord(first, 0x2A4004, test_support::BusUnplugRecord(101)), 0u);
  auto requests = devices_.Requests(Driver::kBus);
  ASSERT_EQ(requests.size(), 2u);
  // interfacePath is a narrow string, so each wide character of the path is narrowed one by one
  // for the comparison.
  EXPECT_EQ(requests[0].interfacePath, std::string(second.begin(), second.end()));
  EXPECT_EQ(requests[1].interfacePath, std::string(first.begin(), first.end()));
}

TEST_F(DeviceInterfaceListTest, ErrorsOfTheArguments) {
  GUID guid = test_support::kBusInterfaceGuid;
  ULONG size = 0;
  // A null size pointer or a null GUID gives CR_INVALID_POINTER, and flag value 2 gives
  // CR_INVALID_FLAG.
  EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(nullptr, &guid, nullptr, 0), CR_INVALID_POINTER);
  EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&size, nullptr, nullptr, 0), CR_INVALID_POINTER);
  EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &guid, nullptr, 2), CR_INVALID_FLAG);
  ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &guid, nullptr, 0), CR_SUCCESS);
  std::vector<WCHAR> buffer(size);
  // One WCHAR less than the reported size gives CR_BUFFER_SMALL. A null buffer, or a length of
  // zero, gives CR_INVALID_POINTER instead.
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&guid, nullptr, buffer.data(), size - 1, 0), CR_BUFFER_SMALL);
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&guid, nullptr, nullptr, size, 0), CR_INVALID_POINTER);
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&guid, nullptr, buffer.data(), 0, 0), CR_INVALID_POINTER);
  // A class that has no interfaces still succeeds, and its size is 1 for the empty list.
  GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &unknown, nullptr, 0), CR_SUCCESS);
  EXPECT_EQ(size, 1u);
}

}  // namespace
