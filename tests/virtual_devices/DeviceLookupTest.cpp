// Finding the virtual cameras' filters and the virtual audio devices' endpoints.
#include "virtual_devices/AudioEndpoints.h"
#include "virtual_devices/BusRequests.h"
#include "virtual_devices/CameraNaming.h"
#include "virtual_devices/VideoInputDevices.h"

#include <atlbase.h>
#include <ksproxy.h>

#include <gtest/gtest.h>

#include "DeviceStackFixture.h"

namespace {

// Every camera path that ListCameraPaths returns must contain this string; the tests build names
// both with it and without it.
const char kMarker[] = "{829255ef-ab1d-438f-a079-ed76d5ebe347}";

class DeviceLookupTest : public DeviceStackFixture {
 protected:
  // Each plug asserts that the request succeeds and that installation finishes within 5000 ms.
  void Plug(int index, int mask) {
    ASSERT_TRUE(PlugInDevices(101, index, mask, false));
    ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  }

  // Builds an entry named Other that is not a plugged camera, so a test can put unrelated or
  // look-alike names into the video input list.
  static machine::VideoInputDevice OtherDevice(const std::string& displayName, bool bindable = true) {
    machine::VideoInputDevice device;
    device.displayName = displayName;
    device.friendlyName = "Other";
    device.bindable = bindable;
    return device;
  }
};

TEST_F(DeviceLookupTest, OnlyDevicesWithTheCameraMarkerAreListed) {
  // A device from another bus is not listed, so the count stays 0 until a camera is plugged.
  devices_.AddVideoInputDevice(OtherDevice("@device:pnp:\\\\?\\usb#vid_046d&pid_0825&mi_00#6&1&0&0000#{65e8773d}\\global"));
  // A bus device's name, but without the marker.
  devices_.AddVideoInputDevice(OtherDevice("@device:pnp:\\\\?\\vbus#vcam#1&2a&0&102#{65e8773d}\\global"));
  std::string paths[16];
  EXPECT_EQ(ListCameraPaths(paths, 16), 0);
  Plug(1, kCameraMask);
  ASSERT_EQ(ListCameraPaths(paths, 16), 1);
  EXPECT_NE(paths[0].find(kMarker), std::string::npos);
  // Plugged with index 1, the camera is found under serial 102, not 101.
  EXPECT_EQ(FindCameraPath(paths, 1, 102), &paths[0]);
  EXPECT_EQ(FindCameraPath(paths, 1, 101), nullptr);
}

TEST_F(DeviceLookupTest, ListingStopsAtMax) {
  Plug(0, kCameraMask);
  Plug(1, kCameraMask);
  std::string paths[16];
  EXPECT_EQ(ListCameraPaths(paths, 16), 2);
  // A max of 1 caps the result at 1 even though two cameras are installed.
  EXPECT_EQ(ListCameraPaths(paths, 1), 1);
}

// Both entries share one name; the first is not bindable, so binding fails and leaves the filter
// empty although the second could bind. A name one character longer matches neither entry.
TEST_F(DeviceLookupTest, BindingStopsAtTheFirstEqualName) {
  std::string name = std::string("@device:pnp:\\\\?\\vbus#vcam#1&2a&0&101#{65e8773d}\\") + kMarker;
  devices_.AddVideoInputDevice(OtherDevice(name, false));
  devices_.AddVideoInputDevice(OtherDevice(name, true));
  CComPtr<IBaseFilter> filter;
  EXPECT_FALSE(BindCaptureFilter(name, &filter));
  EXPECT_FALSE(filter);
  EXPECT_FALSE(BindCaptureFilter(name + "x", &filter));
}

TEST_F(DeviceLookupTest, AudioEndpointsAreFoundBySerialAndNamed) {
  Plug(0, kMicrophoneMask | kSpeakerMask);
  CComPtr<IKsControl> control;
  // The microphone's serial asked for with the render flow finds nothing and leaves the control
  // empty.
  EXPECT_FALSE(FindAudioEndpoint(eRender, &control, 117, "Wrong flow"));
  EXPECT_FALSE(control);
  ASSERT_TRUE(FindAudioEndpoint(eCapture, &control, 117, "Desk Mic"));
  EXPECT_TRUE(control);
  control.Release();
  // A null name still yields the speaker's control, and its description stays non-empty.
  ASSERT_TRUE(FindAudioEndpoint(eRender, &control, 133, nullptr));
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->description, "Desk Mic");
  EXPECT_NE(devices_.AudioEndpointBySerial(133, 0)->description, "");
  // The lookup logs through the machine's debug output, which is read back from a new Machine on
  // the same directory.
  EXPECT_NE(machine::Machine(machine_.Directory()).DebugOutput().find("VAUD found"), std::string::npos);
}

// A microphone unplugged again leaves its endpoint behind, not present: it is counted, and
// yields no control.
TEST_F(DeviceLookupTest, EndpointsInEveryStateAreCounted) {
  Plug(0, kMicrophoneMask);
  ASSERT_TRUE(UnplugDevices(101, 0, kMicrophoneMask));
  CComPtr<IKsControl> control;
  EXPECT_FALSE(FindAudioEndpoint(eCapture, &control, 117, nullptr));
  EXPECT_FALSE(control);
  std::string said = machine::Machine(machine_.Directory()).DebugOutput();
  EXPECT_NE(said.find("VAUD found 1 endpoints"), std::string::npos) << said;
}

TEST_F(DeviceLookupTest, AnEmptyNameLeavesTheEndpointAsItWas) {
  Plug(0, kMicrophoneMask);
  std::string before = devices_.AudioEndpointBySerial(117, 1)->description;
  CComPtr<IKsControl> control;
  ASSERT_TRUE(FindAudioEndpoint(eCapture, &control, 117, ""));
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->description, before);
}

TEST_F(DeviceLookupTest, ANameThatIsNotUtf8LeavesTheEndpointAsItWas) {
  Plug(0, kMicrophoneMask);
  std::string before = devices_.AudioEndpointBySerial(117, 1)->description;
  CComPtr<IKsControl> control;
  // 0xC3 must be followed by a continuation byte from 0x80 to 0xBF, and 0x28 is not one, so the
  // name is refused while the control is still returned.
  ASSERT_TRUE(FindAudioEndpoint(eCapture, &control, 117, "Mic \xC3\x28"));
  EXPECT_TRUE(control);
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->description, before);
}

TEST_F(DeviceLookupTest, AnEndpointWithoutPropertyStoreStillYieldsItsControl) {
  Plug(0, kMicrophoneMask);
  machine::AudioEndpoint endpoint = *devices_.AudioEndpointBySerial(117, 1);
  // The endpoint is replaced rather than edited in place so that serial 117's entry has no
  // property store; the control is still found, but the name cannot be written.
  devices_.RemoveAudioEndpoint(endpoint.id);
  endpoint.propertyStore = false;
  devices_.AddAudioEndpoint(endpoint);
  CComPtr<IKsControl> control;
  ASSERT_TRUE(FindAudioEndpoint(eCapture, &control, 117, "Unnamed"));
  EXPECT_TRUE(control);
  EXPECT_NE(devices_.AudioEndpointBySerial(117, 1)->description, "Unnamed");
}

TEST_F(DeviceLookupTest, CameraNamingNeedsTheInstalledInterfaceKey) {
  // Before any camera is plugged the interface key is missing, so -1 comes back for any name, even
  // an empty one.
  EXPECT_EQ(WriteCameraFriendlyName(101, "Studio Cam"), -1);
  EXPECT_EQ(WriteCameraFriendlyName(101, ""), -1);
  Plug(0, kCameraMask);
  EXPECT_EQ(WriteCameraFriendlyName(101, "Studio Cam"), 0);
  // Counted without a terminator.
  const std::vector<std::wstring> written = {L"Studio Cam"};
  EXPECT_EQ(CameraFriendlyNamesWritten(101), written);
  // Not valid UTF-8: the key is there, the name is not written.
  EXPECT_EQ(WriteCameraFriendlyName(101, "Cam \xFF"), 1);
  EXPECT_EQ(CameraFriendlyNamesWritten(101), written);
  std::string paths[16];
  ASSERT_EQ(ListCameraPaths(paths, 16), 1);
  std::string name;
  ASSERT_TRUE(ReadCameraFriendlyName(paths[0], name));
  EXPECT_EQ(name, "Studio Cam");
}

}  // namespace
