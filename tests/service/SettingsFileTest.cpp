// The encrypted settings file: its decryption into the plaintext file and what stays behind
// after each failure, the INI accessor, and the helpers of the settings unit.
#include <windows.h>

#include <machine/DebugOutput.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AppSetting.h"
#include "DecryptFile.h"
#include "IniFile.h"
#include "ServiceSettings.h"
#include "SettingsSupport.h"
#include "SiblingStarts.h"
#include "TempMachine.h"

namespace {

using settings_test::Encrypt;
using settings_test::Exists;
using settings_test::ReadFile;
using settings_test::WriteFile;

// Both files live in C:\UI\Default on the test machine; SetUp creates that folder so PutEncrypted
// and the decryption can write there from the first test on.
const wchar_t kEncrypted[] = L"C:\\UI\\Default\\Functions.ini";
const wchar_t kPlaintext[] = L"C:\\UI\\Default\\Functions_Decrypt.ini";
const char kSettings[] = "[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=Receiver.exe\r\n";

class DecryptFileTest : public test_support::MachineTest {
 protected:
  // The key is installed before each test because decryption fails with no usable key, as
  // NoKeyInstalledIsAFailedDecryption shows.
  void SetUp() override {
    settings_test::InstallKey(machine_);
    std::filesystem::create_directories(Linux(L"C:\\UI\\Default"));
  }
  // Maps a Windows path to the host path behind machine_; each wchar_t is narrowed to char by
  // plain conversion, which keeps the value only for the ASCII paths used here.
  std::string Linux(const wchar_t* path) {
    std::wstring wide = path;
    return machine_->LinuxPath(std::string(wide.begin(), wide.end()));
  }
  void PutEncrypted(const std::string& bytes) { WriteFile(Linux(kEncrypted), bytes); }
  bool Decrypt() { return DecryptFile(kEncrypted, kPlaintext); }
};

TEST_F(DecryptFileTest, AValidFileBecomesThePlaintextFile) {
  PutEncrypted(Encrypt(kSettings));
  ASSERT_TRUE(Decrypt());
  EXPECT_EQ(ReadFile(Linux(kPlaintext)), kSettings);
}

// Each bad input must make DecryptFile return false yet leave an existing, empty plaintext file:
// no bytes, 17 bytes (not a whole number of 16-byte blocks), a corrupted last byte, and a valid
// file made under another key.
TEST_F(DecryptFileTest, BadFilesLeaveAnEmptyPlaintextFile) {
  std::string valid = Encrypt(kSettings);
  std::string wrongPadding = valid;
  wrongPadding.back() ^= 0x5A;  // the last block no longer ends in valid padding
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"17 bytes", std::string(17, 'a')},
      {"wrong padding", wrongPadding},
      {"wrong key", Encrypt(kSettings, "vutsrqponmlkjihgfedcba9876543210")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutEncrypted(c.bytes);
    EXPECT_FALSE(Decrypt());
    ASSERT_TRUE(Exists(Linux(kPlaintext)));
    EXPECT_EQ(ReadFile(Linux(kPlaintext)), "");
  }
  // The next run deletes the empty file left behind.
  PutEncrypted(valid);
  // After four failures a valid file still decrypts, so the leftover empty file never blocks the
  // next run.
  ASSERT_TRUE(Decrypt());
  EXPECT_EQ(ReadFile(Linux(kPlaintext)), kSettings);
}

// Unlike bad content, a missing source or one too large for the buffer removes the plaintext file
// and creates none.
TEST_F(DecryptFileTest, MissingOrOversizedFilesLeaveNothing) {
  WriteFile(Linux(kPlaintext), "stale");
  EXPECT_FALSE(Decrypt());
  EXPECT_FALSE(Exists(Linux(kPlaintext)));  // the stale file went, nothing came
  // One block longer than the plaintext buffer.
  PutEncrypted(Encrypt(std::string(kPlaintextBufferSize, 'x')));
  EXPECT_FALSE(Decrypt());
  EXPECT_FALSE(Exists(Linux(kPlaintext)));
  // The largest file that fits: 10240 bytes of ciphertext, 10239 of plaintext.
  std::string largest(kPlaintextBufferSize - 1, 'y');
  PutEncrypted(Encrypt(largest));
  // Confirms the size premise before decrypting, so a failure below is about the boundary itself
  // and not about how the input was made.
  ASSERT_EQ(ReadFile(Linux(kEncrypted)).size(), static_cast<size_t>(kPlaintextBufferSize));
  ASSERT_TRUE(Decrypt());
  EXPECT_EQ(ReadFile(Linux(kPlaintext)), largest);
}

// A key or IV of the wrong length counts as no key installed: decryption fails, the plaintext file
// is left empty, and the trace says so.
TEST_F(DecryptFileTest, NoKeyInstalledIsAFailedDecryption) {
  struct Case {
    const char* what;
    std::string key, iv;
  } cases[] = {
      {"short key", "0123456789", settings_test::kIv},
      {"long iv", settings_test::kKey, "0123456789abcdefXYZ"},
  };
  PutEncrypted(Encrypt(kSettings));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_test::InstallKey(machine_, c.key, c.iv);
    EXPECT_FALSE(Decrypt());
    EXPECT_EQ(ReadFile(Linux(kPlaintext)), "");
  }
  EXPECT_NE(machine_->DebugOutput().find("Settings key not installed"), std::string::npos);
  // Both rejected values begin with "0123456789", so this checks that neither was written to the
  // debug output.
  EXPECT_EQ(machine_->DebugOutput().find("0123456789"), std::string::npos);  // no key material
}

// A plaintext file held open elsewhere cannot be deleted, so decryption fails and leaves its
// content as it was; once the holder closes, the next run replaces it.
TEST_F(DecryptFileTest, AStalePlaintextFileHeldOpenElsewhereStays) {
  PutEncrypted(Encrypt(kSettings));
  WriteFile(Linux(kPlaintext), "old plaintext");
  {
    // Opened with FILE_SHARE_READ only, which denies deletion to anyone else while the handle is
    // open.
    test_support::FileHolder holder("C:\\UI\\Default\\Functions_Decrypt.ini", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_EQ(holder.Outcome(), "held");
    EXPECT_FALSE(Decrypt());
    EXPECT_EQ(ReadFile(Linux(kPlaintext)), "old plaintext");
    EXPECT_NE(machine_->DebugOutput().find("cannot be removed"), std::string::npos);
  }
  // Once it is closed, the stale file is replaced.
  ASSERT_TRUE(Decrypt());
  EXPECT_EQ(ReadFile(Linux(kPlaintext)), kSettings);
}

// The path is right-aligned in a 20-character field: "C:\UI\p.ini" has 11 characters, so 9 padding
// spaces follow the separating space after "File"; a longer path is written in full.
TEST_F(DecryptFileTest, TheTraceOfAStalePlaintextFilePadsItsPathToTwentyCharacters) {
  struct Case {
    const char* path;
    const char* line;
  } cases[] = {
      {"C:\\UI\\p.ini", "File          C:\\UI\\p.ini cannot be removed\n"},
      {"C:\\UI\\Default\\Functions_Decrypt.ini", "File C:\\UI\\Default\\Functions_Decrypt.ini cannot be removed\n"},
  };
  PutEncrypted(Encrypt(kSettings));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    WriteFile(machine_->LinuxPath(path), "old plaintext");
    test_support::FileHolder holder(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_EQ(holder.Outcome(), "held");
    EXPECT_FALSE(DecryptFile(kEncrypted, std::wstring(path.begin(), path.end())));
    EXPECT_NE(machine_->DebugOutput().find(c.line), std::string::npos) << machine_->DebugOutput();
  }
}

// AesDecrypt returns the plaintext length or -1; it refuses zero bytes, 15 bytes (less than one
// 16-byte block) and input 16 bytes larger than the output buffer.
TEST(AesDecryptTest, RefusesWhatCannotBeAWholeCiphertext) {
  unsigned char out[kPlaintextBufferSize];
  std::string valid = Encrypt("abc");
  const auto* bytes = reinterpret_cast<const unsigned char*>(valid.data());
  EXPECT_EQ(AesDecrypt(bytes, static_cast<int>(valid.size()), settings_test::kKey, settings_test::kIv, out), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  EXPECT_EQ(AesDecrypt(bytes, 0, settings_test::kKey, settings_test::kIv, out), -1);
  EXPECT_EQ(AesDecrypt(bytes, 15, settings_test::kKey, settings_test::kIv, out), -1);
  std::string huge(kPlaintextBufferSize + 16, 'z');
  EXPECT_EQ(AesDecrypt(reinterpret_cast<const unsigned char*>(huge.data()), static_cast<int>(huge.size()),
                       settings_test::kKey, settings_test::kIv, out),
            -1);
}

class IniFileTest : public test_support::MachineTest {
 protected:
  void Put(const std::string& text) { WriteFile(machine_->LinuxPath("C:\\test.ini"), text); }
};

// With a buffer of 10, GetString returns false when the value read is 8 characters long (10 minus
// 2) or empty, and true for Seven (7) and for Twelve, cut to 9; the value is written either way.
TEST_F(IniFileTest, TheSentinelTellsAValueTwoShorterThanTheBuffer) {
  Put("[S]\r\nSeven=1234567\r\nEight=12345678\r\nTwelve=123456789012\r\nEmpty=\r\n");
  CIniFile ini(L"C:\\test.ini", 10);
  struct Case {
    const wchar_t* key;
    bool result;
    const wchar_t* value;
  } cases[] = {
      {L"Seven", true, L"1234567"},
      {L"Eight", false, L"12345678"},
      {L"Twelve", true, L"123456789"},
      {L"Empty", false, L""},
      {L"Missing", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CString value(L"previous");
    EXPECT_EQ(ini.GetString(L"S", c.key, value, L""), c.result);
    EXPECT_EQ(std::wstring(value.GetString()), c.value);
  }
  CString value;
  EXPECT_TRUE(ini.GetString(L"S", L"Missing", value, L"dflt"));
  EXPECT_EQ(std::wstring(value.GetString()), L"dflt");
  EXPECT_FALSE(ini.GetString(L"S", L"Seven", value, L"", 1));  // no room for the sentinel
}

// Every write is visible at once through the same object, which reads the values back, lists the
// sections and reports the file's status.
TEST_F(IniFileTest, EveryOperationGoesToTheFile) {
  CIniFile ini(L"C:\\test.ini", 64);
  ASSERT_TRUE(ini.WriteString(L"A", L"Text", L"hello"));
  ASSERT_TRUE(ini.WriteInt(L"A", L"Number", -12));
  ASSERT_TRUE(ini.WriteFloat(L"B", L"Ratio", 2.5f));
  unsigned char record[4] = {1, 2, 3, 250};
  ASSERT_TRUE(ini.WriteStruct(L"B", L"Record", record, 4));
  EXPECT_EQ(static_cast<int>(ini.GetInt(L"A", L"Number", 0)), -12);
  EXPECT_FLOAT_EQ(ini.GetFloat(L"B", L"Ratio", 0.0f), 2.5f);
  EXPECT_FLOAT_EQ(ini.GetFloat(L"B", L"Missing", 1.25f), 1.25f);
  unsigned char read[4] = {};
  ASSERT_TRUE(ini.GetStruct(L"B", L"Record", read, 4));
  // 250 checks that a byte above 127 comes back unchanged.
  EXPECT_EQ(read[3], 250);
  CStringArray names;
  ini.GetSectionNames(names);
  ASSERT_EQ(names.GetSize(), 2);
  EXPECT_EQ(std::wstring(names[0].GetString()), L"A");
  EXPECT_EQ(std::wstring(names[1].GetString()), L"B");
  ASSERT_TRUE(ini.DeleteKey(L"A", L"Text"));
  CString value;
  EXPECT_FALSE(ini.GetString(L"A", L"Text", value, L""));
  // The literal ends in two null characters, the list form of a section; writing it replaces
  // section A whole, so Number is gone and the default 99 comes back.
  ASSERT_TRUE(ini.WriteSection(L"A", L"x=1\0"));
  EXPECT_EQ(static_cast<int>(ini.GetInt(L"A", L"Number", 99)), 99);
  CFileStatus status;
  ASSERT_TRUE(ini.GetFileStatus(status));
  EXPECT_GT(status.m_size, 0u);
  EXPECT_EQ(std::wstring(ini.GetFileName().GetString()), L"C:\\test.ini");
  ini.SetFileName(L"C:\\absent.ini");
  EXPECT_FALSE(ini.GetFileStatus(status));
}

// Three bytes encode to 4 characters; 5 and 4 bytes encode to 8 with one and two '=' signs;
// decoding also accepts input without its padding.
TEST(SettingsHelpersTest, Base64) {
  const unsigned char bytes[] = {'M', 'a', 'n', 'M', 'a'};
  EXPECT_EQ(Base64Encode(bytes, 3), "TWFu");
  EXPECT_EQ(Base64Encode(bytes, 5), "TWFuTWE=");
  EXPECT_EQ(Base64Encode(bytes, 4), "TWFuTQ==");
  EXPECT_EQ(Base64Decode("TWFuTWE="), "ManMa");
  EXPECT_EQ(Base64Decode("TWFuTQ"), "ManM");
  EXPECT_EQ(Base64Decode("TW!FuTQ"), "M");  // stops at the first character outside the alphabet
  EXPECT_TRUE(IsBase64Char('+'));
  EXPECT_FALSE(IsBase64Char('='));
}

TEST(SettingsHelpersTest, TheMonitorControlStaysOff) {
  AppSetting* setting = AppSetting::GetInstance();
  EXPECT_EQ(setting, AppSetting::GetInstance());
  EXPECT_FALSE(setting->IsMonitorControlEnabled());
  setting->Init();
  EXPECT_FALSE(setting->IsMonitorControlEnabled());
}

// SetModuleDirectory stores the executable's folder with a trailing backslash, so appending the
// program name "service_tests" gives back the full path GetModuleFileNameW reports.
TEST(SettingsHelpersTest, TheModuleDirectoryEndsWithABackslash) {
  SetModuleDirectory();
  ASSERT_FALSE(g_moduleDir.empty());
  EXPECT_EQ(g_moduleDir.back(), L'\\');
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(g_moduleDir + L"service_tests", std::wstring(path));
}

class DirectoryHelpersTest : public test_support::MachineTest {};

// EmptyDirectory removes files and subfolders at every depth but keeps the root; DeleteDirectory
// removes the root as well, here with subfolder c still inside.
TEST_F(DirectoryHelpersTest, EmptyAndDeleteDirectories) {
  std::string root = machine_.DriveC() + "/tree";
  std::filesystem::create_directories(root + "/a/b");
  for (const char* file : {"/f1", "/a/f2", "/a/b/f3"}) std::ofstream(root + file) << "x";
  EmptyDirectory(L"C:\\tree");
  EXPECT_TRUE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::is_empty(root));
  std::filesystem::create_directories(root + "/c");
  DeleteDirectory(L"C:\\tree");
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
