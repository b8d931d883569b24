// The setup exports: format ranges stored in the registry for the drivers to read.
#include <windows.h>

#include <gtest/gtest.h>

#include <TempMachine.h>

#include <string>
#include <vector>

#include "MorvaneLibrary.h"

namespace {

// Each test constructs its own MorvaneLibrary, loading the DLL, and SetUp stops the test when that
// failed.
class MorvaneSetupTest : public test_support::MachineTest {
 protected:
  void SetUp() override { ASSERT_TRUE(morvane_.Loaded()); }

  static bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    // KEY_WOW64_64KEY reads the 64-bit registry view whatever the bitness of the test process.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  // Returns an empty vector when the key or the value is missing; type is written only when the
  // query succeeds.
  static std::vector<uint8_t> Value(const std::wstring& path, const wchar_t* name, DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      return {};
    DWORD size = 0;
    std::vector<uint8_t> data;
    // The first query, with no buffer, gets the size; the second reads the bytes.
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
    }
    RegCloseKey(key);
    return data;
  }

  // Little-endian, as REG_DWORD data is stored: 296 (0x128) gives {0x28, 0x01, 0, 0}.
  static std::vector<uint8_t> Dword(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  }

  MorvaneLibrary morvane_;
};

const wchar_t kCameraKey[] = L"SOFTWARE\\Ostrane\\Brisolt\\VCAM";
const wchar_t kAudioKey[] = L"SOFTWARE\\Ostrane\\Tamsure";

TEST_F(MorvaneSetupTest, VideoFormatsAreStoredEndToEndUnderTheCameraSerial) {
  std::vector<uint8_t> records(3 * 296);
  // Byte values repeat only every 256 bytes, so a shifted or truncated copy fails the comparison.
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i * 7);
  // Works without Init, with the default base.
  ASSERT_EQ(morvane_.SetupVideoFormat(2, 3, 296, records.data()), 1);
  // Default base 101 plus index 2 gives the key suffix 103.
  std::wstring key = std::wstring(kCameraKey) + L"103";
  DWORD type = 0;
  EXPECT_EQ(Value(key, L"DataRangesCount", &type), Dword(3));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(Value(key, L"DataRangeSize", &type), Dword(296));
  EXPECT_EQ(Value(key, L"DataRanges", &type), records);
  // The records come back as one blob: count times size bytes, 3 × 296 = 888.
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

  // A count of 0 deletes the key; deleting it again fails.
  EXPECT_EQ(morvane_.SetupVideoFormat(2, 0, 296, records.data()), 1);
  EXPECT_FALSE(KeyExists(key));
  // A size of 0 or a null record pointer is refused with -1.
  EXPECT_EQ(morvane_.SetupVideoFormat(2, 3, 0, records.data()), -1);
  EXPECT_EQ(morvane_.SetupVideoFormat(2, 3, 296, nullptr), -1);
}

TEST_F(MorvaneSetupTest, AnotherBaseNamesAnotherKey) {
  uint8_t record[296] = {1};
  // With base 200, index 0 names key suffix 200 and leaves 101 untouched.
  ASSERT_EQ(morvane_.Init(200), 1);
  EXPECT_EQ(morvane_.SetupVideoFormat(0, 1, 296, record), 1);
  EXPECT_TRUE(KeyExists(std::wstring(kCameraKey) + L"200"));
  EXPECT_FALSE(KeyExists(std::wstring(kCameraKey) + L"101"));
  EXPECT_EQ(morvane_.Free(), 1);
  // Sets the base back to 101 before freeing; neither result is checked.
  morvane_.Init(101);
  morvane_.Free();
}

TEST_F(MorvaneSetupTest, CountsThatDescribeNoArrayWriteNothing) {
  uint8_t record[296] = {};
  // A negative count, a negative size, and 0x10000 × 0x10000 = 2^32, which overflows 32 bits, are
  // each refused without creating the key.
  EXPECT_EQ(morvane_.SetupVideoFormat(0, -1, 296, record), -1);
  EXPECT_EQ(morvane_.SetupVideoFormat(0, 1, -296, record), -1);
  EXPECT_EQ(morvane_.SetupVideoFormat(0, 0x10000, 0x10000, record), -1);  // beyond 32 bits
  EXPECT_FALSE(KeyExists(std::wstring(kCameraKey) + L"101"));
}

TEST_F(MorvaneSetupTest, AudioRangesShareOneKey) {
  ASSERT_EQ(morvane_.SetupAudioFormatRange(8000, 48000), 1);
  ASSERT_EQ(morvane_.SetupAudioChannelRange(1, 2), 1);
  DWORD type = 0;
  EXPECT_EQ(Value(kAudioKey, L"MinSampleRate", &type), Dword(8000));
  EXPECT_EQ(Value(kAudioKey, L"MaxSampleRate", &type), Dword(48000));
  EXPECT_EQ(Value(kAudioKey, L"MinChannels", &type), Dword(1));
  EXPECT_EQ(Value(kAudioKey, L"MaxChannelsPcm", &type), Dword(2));
  // type holds only the last read's type, MaxChannelsPcm's.
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

}  // namespace
