// A camera, a microphone and a speaker plugged in through the driver requests, installed as
// Windows installs them, found by serial, and unplugged again: another process of the machine
// sees each step.
#include "virtual_devices/AudioEndpoints.h"
#include "virtual_devices/BusRequests.h"
#include "virtual_devices/CameraNaming.h"
#include "virtual_devices/VideoInputDevices.h"

#include <atlbase.h>
#include <ksproxy.h>

#include <gtest/gtest.h>

#include "DeviceStackFixture.h"

namespace {

class DeviceInstallationTest : public DeviceStackFixture {};

TEST_F(DeviceInstallationTest, PluggedDevicesAreInstalledFoundAndRemovedAgain) {
  const int all = kCameraMask | kMicrophoneMask | kSpeakerMask;
  ASSERT_TRUE(PlugInDevices(101, 0, all, false));
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));

  std::vector<std::string> seen = Probe("list");
  EXPECT_TRUE(Contains(seen, "camera ", "{829255ef-ab1d-438f-a079-ed76d5ebe347}"));
  EXPECT_TRUE(Contains(seen, "camera ", "&101#"));
  EXPECT_TRUE(Contains(seen, "capture 1 ", ""));
  EXPECT_TRUE(Contains(seen, "render 1 ", ""));

  std::string paths[16];
  int count = ListCameraPaths(paths, 16);
  ASSERT_EQ(count, 1);
  const std::string* path = FindCameraPath(paths, count, 101);
  ASSERT_NE(path, nullptr);
  CComPtr<IBaseFilter> filter;
  EXPECT_TRUE(BindCaptureFilter(*path, &filter));
  EXPECT_EQ(WriteCameraFriendlyName(101, "Studio Cam"), 0);

  CComPtr<IKsControl> microphone, speaker;
  EXPECT_TRUE(FindAudioEndpoint(eCapture, &microphone, 117, "Desk Mic"));
  EXPECT_TRUE(FindAudioEndpoint(eRender, &speaker, 133, "Desk Speaker"));
  EXPECT_TRUE(Contains(Probe("list"), "capture 1 ", "|Desk Mic"));

  ASSERT_TRUE(UnplugDevices(101, 0, all));
  for (uint32_t serial : {101u, 117u, 133u}) EXPECT_FALSE(devices_.Present(serial)) << serial;
  seen = Probe("list");
  EXPECT_FALSE(Contains(seen, "camera ", ""));
  // Windows keeps the endpoints of removed devices, not present, with their names.
  EXPECT_TRUE(Contains(seen, "capture 4 ", "|Desk Mic"));
  EXPECT_TRUE(Contains(seen, "render 4 ", "|Desk Speaker"));
  EXPECT_FALSE(Contains(seen, "capture 1 ", ""));
  EXPECT_EQ(CameraFriendlyNameInRegistry(101), L"Studio Cam");
  EXPECT_EQ(ListCameraPaths(paths, 16), -1);  // an empty category
  microphone.Release();
  EXPECT_FALSE(FindAudioEndpoint(eCapture, &microphone, 117, nullptr));
}

}  // namespace
