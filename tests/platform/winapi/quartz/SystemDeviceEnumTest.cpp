// DirectShow's video-input category over the machine: the virtual cameras the bus installed
// and the devices tests add, monitors, binding to the capture filter, and the camera driver's
// property set through IKsPropertySet.
#include <windows.h>

#include <dshow.h>
#include <machine/Devices.h>
#include <machine/Registry.h>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DriverRecords.h"
#include "TempMachine.h"

namespace {

using machine::Driver;

const GUID kCameraSet = {0xCB043957, 0x7B35, 0x456E, {0x9B, 0x61, 0x55, 0x13, 0x93, 0x0F, 0x4D, 0x8E}};
const char kMarker[] = "{829255ef-ab1d-438f-a079-ed76d5ebe347}";

// Splits a value into 8 little-endian bytes, lowest byte first; 0x0102 gives 02 01 followed by six
// zero bytes.
std::vector<uint8_t> Le64(uint64_t value) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// Address, length, 4 reserved bytes, time stamp: 24 bytes.
std::vector<uint8_t> PushRecord(const void* data, uint32_t length, int64_t time) {
  // The 32-bit length is written as 8 bytes, so bytes 8 to 11 hold the length and bytes 12 to 15
  // stay zero, forming the reserved field; bytes 16 to 23 hold the time stamp.
  std::vector<uint8_t> record = Le64(reinterpret_cast<uintptr_t>(data));
  std::vector<uint8_t> size = Le64(length);
  record.insert(record.end(), size.begin(), size.end());
  std::vector<uint8_t> stamp = Le64(static_cast<uint64_t>(time));
  record.insert(record.end(), stamp.begin(), stamp.end());
  return record;
}

class SystemDeviceEnumTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    // Each test runs with COM initialised in the multithreaded apartment, and TearDown undoes it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    devices_.SetInstallDelay(10);
  }
  void TearDown() override { CoUninitialize(); }

  void PlugCamera(uint32_t serial) {
    // Asks the bus to plug in a camera with the given serial, then waits up to 5000 for
    // installation to finish, so the camera is listed before the test goes on.
    ASSERT_EQ(test_support::SendToBus(machine::kBusPlugIn, test_support::BusPlugInRecord(serial, "VBUS\\VCAM")), 0u);
    ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  }

  // The display names of the category, in enumeration order; S_FALSE gives none.
  std::vector<std::string> DisplayNames(HRESULT* result = nullptr) {
    std::vector<std::string> names;
    IEnumMoniker* monikers = Enumerate(result);
    if (!monikers) return names;
    IMoniker* moniker = nullptr;
    // Names are collected one moniker at a time until Next stops returning S_OK.
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
      LPOLESTR name = nullptr;
      EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
      std::string narrow;
      // Each wide character is narrowed by keeping its low byte, so the comparisons below work on
      // ASCII names.
      for (LPOLESTR c = name; *c; ++c) narrow.push_back(static_cast<char>(*c));
      names.push_back(narrow);
      CoTaskMemFree(name);
      moniker->Release();
    }
    monikers->Release();
    return names;
  }

  IEnumMoniker* Enumerate(HRESULT* result = nullptr) {
    ICreateDevEnum* enumerator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    // If creation fails, the caller gets null and *result is left as it was.
    if (!enumerator) return nullptr;
    IEnumMoniker* monikers = nullptr;
    // An empty category returns S_FALSE with no enumerator, which callers see as null.
    HRESULT hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    if (result) *result = hr;
    enumerator->Release();
    return monikers;
  }

  // Binds the n-th moniker of the category.
  HRESULT Bind(size_t n, IBaseFilter** filter) {
    *filter = nullptr;
    IEnumMoniker* monikers = Enumerate();
    if (!monikers) return E_FAIL;
    IMoniker* moniker = nullptr;
    // The result of Skip is not checked; if fewer than n+1 monikers exist, the Next call below
    // fails and the function returns E_FAIL.
    monikers->Skip(static_cast<ULONG>(n));
    HRESULT hr = monikers->Next(1, &moniker, nullptr);
    monikers->Release();
    if (hr != S_OK) return E_FAIL;
    // The filter comes back through *filter, which stays null when binding fails.
    hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    moniker->Release();
    return hr;
  }

  // Binds the n-th device and returns its IKsPropertySet, which the caller must release; returns
  // null if binding fails.
  IKsPropertySet* CameraProperties(size_t n) {
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(Bind(n, &filter), S_OK);
    if (!filter) return nullptr;
    IKsPropertySet* properties = nullptr;
    EXPECT_EQ(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), S_OK);
    filter->Release();
    return properties;
  }

  // The member is initialised from machine_ when the fixture is constructed, so it is ready before
  // SetUp runs.
  machine::Devices devices_ = machine_->Devices();
};

TEST_F(SystemDeviceEnumTest, EmptyCategoryGivesFalseAndNoEnumerator) {
  HRESULT hr = S_OK;
  IEnumMoniker* monikers = Enumerate(&hr);
  // With no device added or plugged in, the category is empty.
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(monikers, nullptr);
}

TEST_F(SystemDeviceEnumTest, PresentCamerasAndAddedDevicesAreListed) {
  // A device added by the test is listed before the plugged camera, and only the plugged camera's
  // name ends with the marker.
  devices_.AddVideoInputDevice({"@device:pnp:\\\\?\\usb#vid_046d&pid_0825&mi_00#6&1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                                "USB Webcam"});
  PlugCamera(101);
  std::vector<std::string> names = DisplayNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].find(kMarker), std::string::npos);
  EXPECT_EQ(names[1], std::string("@device:pnp:\\\\?\\vbus#vcam#1&2a3b4c5d&0&101#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\") + kMarker);

  // After the unplug, only the added device remains listed.
  ASSERT_EQ(test_support::SendToBus(machine::kBusUnplug, test_support::BusUnplugRecord(101)), 0u);
  names = DisplayNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].find("vcam"), std::string::npos);
}

TEST_F(SystemDeviceEnumTest, NextFollowsTheEnumeratorRules) {
  PlugCamera(101);
  PlugCamera(102);
  IEnumMoniker* monikers = Enumerate();
  ASSERT_NE(monikers, nullptr);
  IMoniker* got[3] = {};
  // Asking for more than one moniker without a fetched-count pointer is refused.
  EXPECT_EQ(monikers->Next(3, got, nullptr), E_INVALIDARG);
  ULONG fetched = 0;
  // Three are requested but only two cameras exist, so Next returns S_FALSE with a count of 2.
  EXPECT_EQ(monikers->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  // After Reset, enumeration starts again from the first moniker.
  EXPECT_EQ(monikers->Reset(), S_OK);
  EXPECT_EQ(monikers->Next(1, got, nullptr), S_OK);
  got[0]->Release();
  monikers->Release();
}

TEST_F(SystemDeviceEnumTest, BindingFollowsTheDevice) {
  // With its third field set to false, this device cannot be bound, so Bind(0) fails and leaves
  // the filter null.
  devices_.AddVideoInputDevice({std::string("@device:pnp:unbindable") + kMarker, "Broken", false});
  devices_.AddVideoInputDevice({"@device:pnp:webcam", "Webcam"});
  devices_.AddVideoInputDevice({std::string("@device:pnp:other") + kMarker, "Other", true, true});
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(Bind(0, &filter), E_FAIL);
  EXPECT_EQ(filter, nullptr);
  ASSERT_EQ(Bind(1, &filter), S_OK);
  IKsPropertySet* properties = nullptr;
  // A device added without the extra fields gives a filter that has no IKsPropertySet.
  EXPECT_EQ(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), E_NOINTERFACE);
  FILTER_INFO info;
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.achName), L"Webcam");
  filter->Release();

  // Another driver's property set knows nothing of the camera's.
  ASSERT_EQ(Bind(2, &filter), S_OK);
  ASSERT_EQ(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), S_OK);
  DWORD support = 0;
  EXPECT_EQ(properties->QuerySupported(kCameraSet, 0, &support), HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  properties->Release();
  filter->Release();
}

TEST_F(SystemDeviceEnumTest, AFilterThatKnowsTheCameraSetAnswersWhatItWasGiven) {
  machine::VideoInputDevice device{std::string("@device:pnp:readonly") + kMarker, "Read only", true, true};
  // Only getting is offered for property 0, and QuerySupported reports exactly those bits.
  device.frameSupport = KSPROPERTY_SUPPORT_GET;
  devices_.AddVideoInputDevice(device);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(Bind(0, &filter), S_OK);
  IKsPropertySet* properties = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), S_OK);
  DWORD support = 0;
  EXPECT_EQ(properties->QuerySupported(kCameraSet, 0, &support), S_OK);
  EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  EXPECT_EQ(properties->QuerySupported(kCameraSet, 2, &support), HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  BYTE record[24] = {};
  // Set on property 0 is refused with the same code as an unknown set.
  EXPECT_EQ(properties->Set(kCameraSet, 0, nullptr, 0, record, sizeof record), HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  properties->Release();
  filter->Release();
}

TEST_F(SystemDeviceEnumTest, CameraPropertySetAnswersAsTheDriver) {
  // A data range whose bitmap header (bytes 256 to 296) the camera offers as its image format.
  std::vector<uint8_t> range(296);
  // The bytes are filled with a pattern (i times 7) before the header is written, so the
  // comparison below also checks that the Get reads from offset 256.
  for (size_t i = 0; i < range.size(); ++i) range[i] = static_cast<uint8_t>(i * 7);
  test_support::PutBitmapHeader(range, 1920, 1080);
  machine::Registry registry(machine_.Directory());
  machine::RegistryValue ranges{"DataRanges", machine::kRegBinary, range};
  // These registry values give camera 101 one data range of 296 bytes; they are written before the
  // plug-in so that the camera can find them.
  registry.Set("HKLM\\SOFTWARE\\Ostrane\\Brisolt\\VCAM101", ranges);
  registry.SetDword("HKLM\\SOFTWARE\\Ostrane\\Brisolt\\VCAM101", "DataRangesCount", 1);
  registry.SetDword("HKLM\\SOFTWARE\\Ostrane\\Brisolt\\VCAM101", "DataRangeSize", 296);
  PlugCamera(101);
  IKsPropertySet* properties = CameraProperties(0);
  ASSERT_NE(properties, nullptr);

  struct Support {
    DWORD id;
    HRESULT hr;
    DWORD bits;
  } supports[] = {{0, S_OK, KSPROPERTY_SUPPORT_SET}, {1, S_OK, KSPROPERTY_SUPPORT_GET}, {2, S_OK, KSPROPERTY_SUPPORT_SET},
                  {3, HRESULT_FROM_WIN32(ERROR_NOT_FOUND), 0}};
  for (const Support& s : supports) {
    DWORD bits = 0;
    EXPECT_EQ(properties->QuerySupported(kCameraSet, s.id, &bits), s.hr) << s.id;
    EXPECT_EQ(bits, s.bits) << s.id;
  }
  GUID otherSet = kCameraSet;
  // Flipping one bit of the set's first field gives a set the driver does not know.
  otherSet.Data1 ^= 1;
  DWORD bits = 0;
  EXPECT_EQ(properties->QuerySupported(otherSet, 0, &bits), HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));

  BYTE format[40] = {};
  DWORD returned = 0;
  // The image format is 40 bytes, so a 39-byte buffer is too small; with 40 bytes the call
  // succeeds and reports 40 returned.
  EXPECT_EQ(properties->Get(kCameraSet, 1, nullptr, 0, format, 39, &returned), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(properties->Get(kCameraSet, 1, nullptr, 0, format, 40, &returned), S_OK);
  EXPECT_EQ(returned, 40u);
  EXPECT_EQ(std::vector<uint8_t>(format, format + 40), std::vector<uint8_t>(range.begin() + 256, range.end()));

  // A frame goes to the buffer a consumer of the camera reads.
  std::vector<uint8_t> frame(1920 * 1080 * 4);
  // Every 4096th byte is set to its page number, truncated to one byte, so the frame read back can
  // be checked against the original.
  for (size_t i = 0; i < frame.size(); i += 4096) frame[i] = static_cast<uint8_t>(i >> 12);
  std::vector<uint8_t> record = PushRecord(frame.data(), static_cast<uint32_t>(frame.size()), 123456789);
  // The record passes the frame by address and length; the driver copies it into the camera's
  // buffer, where ReadCameraFrame finds it along with the frame count and time stamp.
  ASSERT_EQ(properties->Set(kCameraSet, 0, nullptr, 0, record.data(), 24), S_OK);
  machine::CameraFrame seen;
  ASSERT_TRUE(devices_.ReadCameraFrame(101, &seen));
  EXPECT_EQ(seen.frameCount, 1u);
  EXPECT_EQ(seen.timestamp, 123456789);
  EXPECT_EQ(seen.record, record);
  EXPECT_TRUE(seen.data == frame);
  std::vector<uint8_t> badRecord = record;
  // A nonzero reserved byte makes the record invalid.
  badRecord[12] = 1;  // reserved
  EXPECT_EQ(properties->Set(kCameraSet, 0, nullptr, 0, badRecord.data(), 24), E_INVALIDARG);
  // The driver takes whole images of its format only, and probes the caller's buffer as a
  // driver does: a length past the caller's memory fails instead of faulting.
  std::vector<uint8_t> shortRecord = PushRecord(frame.data(), static_cast<uint32_t>(frame.size() - 4), 1);
  // A length 4 bytes short of a whole 1920 by 1080 image of 4 bytes per pixel is refused.
  EXPECT_EQ(properties->Set(kCameraSet, 0, nullptr, 0, shortRecord.data(), 24),
            HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The frame is 8294400 bytes, exactly 2025 pages of 4096, so mapped covers 2026 pages and the
  // final page is made inaccessible.
  size_t mapped = (frame.size() + page - 1) / page * page + page;
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<uint8_t*>(area) + mapped - page, page, PROT_NONE), 0);
  // Starting at area plus 8, the frame's length reaches 8 bytes into the inaccessible page.
  uint8_t* pastEnd = static_cast<uint8_t*>(area) + mapped - page - frame.size() + 8;  // its last 8 bytes unmapped
  std::vector<uint8_t> pastRecord = PushRecord(pastEnd, static_cast<uint32_t>(frame.size()), 2);
  EXPECT_EQ(properties->Set(kCameraSet, 0, nullptr, 0, pastRecord.data(), 24), HRESULT_FROM_WIN32(ERROR_NOACCESS));
  munmap(area, mapped);
  ASSERT_TRUE(devices_.ReadCameraFrame(101, &seen));
  EXPECT_EQ(seen.frameCount, 1u);  // neither was taken
  // Property 1 can only be read, so setting it is refused.
  EXPECT_EQ(properties->Set(kCameraSet, 1, nullptr, 0, format, 40), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));

  // The events: the driver signals them when a consumer starts or stops the stream.
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The record carries the three event handles and is stored on the driver through property 2.
  std::vector<uint8_t> handles = test_support::EventHandleRecord(events);
  EXPECT_FALSE(devices_.ReportStreamStart(101));  // no handles yet
  ASSERT_EQ(properties->Set(kCameraSet, 2, nullptr, 0, handles.data(), 24), S_OK);
  EXPECT_TRUE(devices_.ReportStreamStart(101));
  // Starting the stream signals the first event, so the wait returns index 0.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 5000), WAIT_OBJECT_0);
  // The driver signals the event at index 2 on request.
  EXPECT_TRUE(devices_.SignalEvent(101, 2));
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 5000), WAIT_OBJECT_0 + 2);
  // The first value of this 24-byte record is not accepted as a handle, so the set is refused with
  // E_HANDLE.
  std::vector<uint8_t> notEvents = Le64(0x7777770);
  notEvents.resize(24);
  EXPECT_EQ(properties->Set(kCameraSet, 2, nullptr, 0, notEvents.data(), 24), E_HANDLE);

  auto requests = devices_.Requests(Driver::kCamera);
  ASSERT_FALSE(requests.empty());
  bool sawHandles = false;
  for (const auto& request : requests) {
    EXPECT_EQ(request.serial, 101u);
    // Each request the camera driver logged is for serial 101, and the successful set of property
    // 2 carried the same handle record that was sent.
    if (request.kind == machine::DriverRequest::kPropertySet && request.code == 2 && request.result == 0) {
      EXPECT_EQ(request.payload, handles);
      sawHandles = true;
    }
  }
  EXPECT_TRUE(sawHandles);

  // Gone with the camera: frames and the filter's driver.
  ASSERT_EQ(test_support::SendToBus(machine::kBusUnplug, test_support::BusUnplugRecord(101)), 0u);
  // Once the camera is unplugged, the interface still exists but its driver reports that the
  // device is no longer connected.
  EXPECT_EQ(properties->Set(kCameraSet, 0, nullptr, 0, record.data(), 24), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(devices_.ReportStreamStart(101));
  properties->Release();
  for (HANDLE event : events) CloseHandle(event);
}

TEST_F(SystemDeviceEnumTest, CameraWithoutDataRangesHasNoImageFormat) {
  PlugCamera(101);
  IKsPropertySet* properties = CameraProperties(0);
  ASSERT_NE(properties, nullptr);
  BYTE format[40];
  DWORD returned = 0;
  // No data ranges were written to the registry for this camera, so it has no image format to
  // report.
  EXPECT_EQ(properties->Get(kCameraSet, 1, nullptr, 0, format, 40, &returned), HRESULT_FROM_WIN32(ERROR_NOT_READY));
  properties->Release();
}

}  // namespace
