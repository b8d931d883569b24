// Initialisation files: how values, defaults and lists are found and cut to the caller's
// buffer, and how writes change the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TempMachine.h"

namespace {

// Every test works on this one file. Put and Contents reach the same file through its Linux path,
// so the tests see its raw bytes, CRLFs and byte-order marks included.
const wchar_t kFile[] = L"C:\\settings.ini";

class PrivateProfileTest : public test_support::MachineTest {
 protected:
  // Binary mode writes the bytes exactly as given, which the UTF-16 test relies on.
  void Put(const std::string& text) { std::ofstream(machine_->LinuxPath("C:\\settings.ini"), std::ios::binary) << text; }
  std::string Contents() {
    std::ifstream in(machine_->LinuxPath("C:\\settings.ini"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The NUL-separated list a buffer holds, with "|" for each NUL up to count characters.
  static std::wstring Listed(const wchar_t* buffer, DWORD count) {
    // Exactly count characters are taken, because building the string from the pointer alone would
    // stop at the first NUL. For example, "a\0bb\0\0" with count 6 shows as "a|bb||".
    std::wstring shown(buffer, count);
    for (wchar_t& c : shown)
      if (c == L'\0') c = L'|';
    return shown;
  }
};

// The file mixes a comment line, blanks around a key and its value, a quoted value with a blank
// inside the quotes, an empty value, and a second section with the same key. Each case gives the
// section, key, default, buffer size, expected text and expected return.
TEST_F(PrivateProfileTest, ValuesDefaultsAndTruncation) {
  Put("; a comment\r\n[Main]\r\n  Name = Receiver.exe  \r\nQuoted=\"a b \"\r\nEmpty=\r\n[other]\r\nName=Elsewhere\r\n");
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* fallback;
    DWORD size;
    const wchar_t* text;
    DWORD count;
  } cases[] = {
      {L"Main", L"Name", L"", 64, L"Receiver.exe", 12},
      {L"MAIN", L"name", L"", 64, L"Receiver.exe", 12},      // names ignore case
      {L"Main", L"Quoted", L"", 64, L"a b ", 4},             // one pair of quotes goes
      {L"Main", L"Empty", L"dflt", 64, L"", 0},              // present and empty: not the default
      {L"Main", L"Missing", L"dflt  ", 64, L"dflt", 4},      // the default loses trailing blanks
      {L"None", L"Name", nullptr, 64, L"", 0},
      {L"other", L"Name", L"", 64, L"Elsewhere", 9},
      {L"Main", L"Name", L"", 9, L"Receiver", 8},            // cut to size - 1
      {L"Main", L"Missing", L"defaultvalue", 5, L"defa", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.section) + L"/" + c.key);
    // The buffer is one larger than the largest size, so buffer[c.size] always lies inside the
    // array and keeps its '#' unless the call wrote past size.
    WCHAR buffer[65];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The return counts the characters copied, terminator excluded. For example, size 9 leaves
    // room for the eight characters of "Receiver" and a terminator, so the call returns 8.
    EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, c.size, kFile), c.count);
    EXPECT_EQ(std::wstring(buffer), c.text);
    EXPECT_EQ(buffer[c.size], L'#') << "wrote past the buffer";
  }
}

TEST_F(PrivateProfileTest, ListsOfSectionsAndKeys) {
  Put("[First]\r\na=1\r\nbb=2\r\n[Second]\r\n");
  WCHAR buffer[32];
  // The name list is "First\0Second\0\0", 14 characters. The return is 5 + 1 + 6 + 1 = 13, which
  // leaves out the final NUL.
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 32, kFile), 13u);
  EXPECT_EQ(Listed(buffer, 14), L"First|Second||");
  // A null section and null key list the section names as well, so the count is the same 13.
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 32, kFile), 13u);
  // A null key lists First's keys: "a\0bb\0" is 5 characters, followed by the closing NUL.
  EXPECT_EQ(GetPrivateProfileStringW(L"First", nullptr, L"", buffer, 32, kFile), 5u);
  EXPECT_EQ(Listed(buffer, 6), L"a|bb||");
  // A list that does not fit is cut and doubly terminated: size - 2.
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 8, kFile), 6u);
  EXPECT_EQ(Listed(buffer, 8), L"First|||");
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 0, kFile), 0u);
}

TEST_F(PrivateProfileTest, MissingFileGivesTheDefault) {
  WCHAR buffer[16];
  EXPECT_EQ(GetPrivateProfileStringW(L"Main", L"Name", L"none", buffer, 16, L"C:\\absent.ini"), 4u);
  EXPECT_EQ(std::wstring(buffer), L"none");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Count", 7, L"C:\\absent.ini"), 7u);
}

// Reading an integer takes the leading digits with an optional minus sign. "12abc" gives 12, and
// "abc" gives 0 rather than the default. Only a missing key yields the default, 9. The value -3
// comes back as a UINT, hence the cast to INT.
TEST_F(PrivateProfileTest, Integers) {
  Put("[Main]\r\nCount=42\r\nNegative=-3\r\nWords=abc\r\nMixed=12abc\r\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Count", 0, kFile), 42u);
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntW(L"Main", L"Negative", 0, kFile)), -3);
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Words", 9, kFile), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Mixed", 9, kFile), 12u);
  EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Missing", 9, kFile), 9u);
}

// Trace: the key is matched ignoring case, and its line is rewritten with the writer's spelling
// ("a=changed"). New goes after Main's last key, before the blank line. A section that does not
// exist, Third, is appended at the end of the file.
TEST_F(PrivateProfileTest, WritesKeepTheRestOfTheFile) {
  Put("; keep\r\n[Main]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"a", L"changed", kFile));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"New", L"3", kFile));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Third", L"C", L"4", kFile));
  EXPECT_EQ(Contents(), "; keep\r\n[Main]\r\na=changed\r\nNew=3\r\n\r\n[Other]\r\nB=2\r\n[Third]\r\nC=4\r\n");
  // A null value deletes the key, a null key the section.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"New", nullptr, kFile));
  // Deleting Other removes its header and its B=2 line. The blank line after Main stays.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Other", nullptr, nullptr, kFile));
  EXPECT_EQ(Contents(), "; keep\r\n[Main]\r\na=changed\r\n\r\n[Third]\r\nC=4\r\n");
  // Writing a section replaces all of Third's lines with the double-NUL-ended list, one line per
  // entry.
  ASSERT_TRUE(WritePrivateProfileSectionW(L"Third", L"x=1\0y=2\0", kFile));
  EXPECT_EQ(Contents(), "; keep\r\n[Main]\r\na=changed\r\n\r\n[Third]\r\nx=1\r\ny=2\r\n");
  // A new file is made.
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", L"V", L"C:\\new.ini"));
  WCHAR buffer[8];
  // The new file holds "V", so reading it back returns 1.
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"K", L"", buffer, 8, L"C:\\new.ini"), 1u);
}

TEST_F(PrivateProfileTest, StructsCarryAChecksum) {
  const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
  ASSERT_TRUE(WritePrivateProfileStructW(L"S", L"Data", const_cast<unsigned char*>(bytes), 3, kFile));
  // Each byte is written as two hex digits, followed by a checksum byte. Here 0x01 + 0xAB + 0xFF =
  // 0x1AB, whose low byte is AB, so the value is "01ABFFAB".
  EXPECT_EQ(Contents(), "[S]\r\nData=01ABFFAB\r\n");
  unsigned char read[3] = {};
  ASSERT_TRUE(GetPrivateProfileStructW(L"S", L"Data", read, 3, kFile));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 3), std::string(reinterpret_cast<const char*>(bytes), 3));
  // Asking for 2 bytes when 3 are stored is refused.
  EXPECT_FALSE(GetPrivateProfileStructW(L"S", L"Data", read, 2, kFile));  // wrong size
  // The data bytes are unchanged but the checksum is 00 instead of AB, so the read is refused.
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"Data", L"01ABFF00", kFile));
  EXPECT_FALSE(GetPrivateProfileStructW(L"S", L"Data", read, 3, kFile));  // wrong checksum
}

TEST_F(PrivateProfileTest, Utf16FilesStaySo) {
  // "[S]\r\nK=é\r\n" in UTF-16LE with its byte-order mark.
  std::string text = "\xFF\xFE";
  // Each UTF-16 unit is written low byte first, after the FF FE byte-order mark.
  for (char16_t unit : std::u16string(u"[S]\r\nK=\u00e9\r\n")) {
    text += static_cast<char>(unit & 0xFF);
    text += static_cast<char>(unit >> 8);
  }
  Put(text);
  WCHAR buffer[8];
  ASSERT_EQ(GetPrivateProfileStringW(L"S", L"K", L"", buffer, 8, kFile), 1u);
  EXPECT_EQ(buffer[0], L'\u00e9');
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"L", L"x", kFile));
  // After a key is added, the file still begins with the byte-order mark, so the write kept the
  // file's encoding.
  EXPECT_EQ(Contents().substr(0, 2), "\xFF\xFE");
}

}  // namespace
