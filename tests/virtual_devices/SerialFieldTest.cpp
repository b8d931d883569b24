#include "virtual_devices/SerialField.h"

#include <gtest/gtest.h>

namespace {

struct SerialCase {
  const wchar_t* text;
  const wchar_t* marker;
  int serial;
  bool matches;
};

TEST(SerialFieldTest, FieldAfterTheThirdAmpersandContainsTheSerial) {
  const SerialCase cases[] = {
      SerialCase{L"\\\\?\\ROOT#vaudio#1&2a3b4c5d&0&117#{6994ad04}", L"vaudio", 117, true},
      SerialCase{L"\\\\?\\ROOT#vaudio#1&2a3b4c5d&0&117#{6994ad04}", L"vaudio", 118, false},
      // To the end of the text when no "#" follows.
      SerialCase{L"vspeaker#1&2&0&133", L"vspeaker", 133, true},
      // A substring test: 1170 holds 117, and with a small base 1 is in 11.
      SerialCase{L"vaudio#1&2a&0&1170#x", L"vaudio", 117, true},
      SerialCase{L"vcam#1&2a&0&11#x", L"vcam", 1, true},
      // Only the field counts: the serial elsewhere in the text does not match.
      SerialCase{L"vcam#101&101&101&5#101", L"vcam", 101, false},
      // Fewer than three "&" after the marker never match.
      SerialCase{L"vcam#1&2a3b&101#x", L"vcam", 101, false},
      SerialCase{L"vcam#101", L"vcam", 101, false},
      // The "&" before the marker are not counted.
      SerialCase{L"1&2&3&vcam#4&101#", L"vcam", 101, false},
      SerialCase{L"\\\\?\\VBUS#VCAM#1&2a&0&101#{65e8773d}", L"VBUS#VCAM", 101, true},
  };
  for (const SerialCase& c : cases) {
    std::wstring text = c.text;
    size_t marker = text.find(c.marker);
    ASSERT_NE(marker, std::wstring::npos);
    EXPECT_EQ(SerialFieldContains(text, marker, c.serial), c.matches) << std::string(text.begin(), text.end());
  }
}

}  // namespace
