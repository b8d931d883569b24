// The registry functions: handles, access rights, wide data sizes, enumeration and the
// errors Windows gives.
#include <windows.h>

#include <machine/Registry.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <cstdlib>
#include <string>
#include <vector>

#include "TempMachine.h"

namespace {

// Tests share the fixture's machine. Registry(machine_.Directory()) reads what the API calls
// stored there, so tests check both the API's answers and the stored form.
class RegistryApiTest : public test_support::MachineTest {
 protected:
  HKEY Create(HKEY parent, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    // EXPECT_EQ rather than ASSERT_EQ, since gtest's ASSERT macros only work in functions
    // returning void. A failed create is recorded and the test goes on with the key the call left.
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
              ERROR_SUCCESS);
    return key;
  }
};

TEST_F(RegistryApiTest, CreateOpenAndDisposition) {
  DWORD disposition = 0;
  // KEY_WOW64_64KEY is accepted alongside the access mask, and the first create reports
  // REG_CREATED_NEW_KEY.
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrane\\Tamsure", KEY_ALL_ACCESS | KEY_WOW64_64KEY, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  // Key names compare without regard to case, so this differently cased path opens the key made
  // above, even with only KEY_READ.
  key = Create(HKEY_LOCAL_MACHINE, L"software\\OSTRANE\\tamsure", KEY_READ, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrane\\Missing", 0, KEY_READ, &opened),
            ERROR_FILE_NOT_FOUND);
  // Asking for the 32-bit and the 64-bit view at once is refused.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &opened),
            ERROR_INVALID_PARAMETER);
  // A handle value this test never obtained is refused with ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), L"x", 0, KEY_READ, &opened), ERROR_INVALID_HANDLE);
  // The machine keeps the key under the short HKLM name of the root.
  EXPECT_TRUE(machine::Registry(machine_.Directory()).KeyExists("HKLM\\SOFTWARE\\Ostrane\\Tamsure"));
  // Closing a predefined root handle is not an error.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, WideDataIsSizedInWcharsAndStoredAsUtf16le) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test");
  // Ten characters plus the terminator make 11 wchar_t. sizeof text is 11 × sizeof(wchar_t), and
  // the API reads that size in the caller's wchar_t units whatever their width, storing 11 UTF-16
  // units.
  const wchar_t text[] = L"Halvetor \u00fc";
  ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  // Below: two bytes per character with the terminator.
  auto stored = machine::Registry(machine_.Directory()).Get("HKLM\\SOFTWARE\\Test", "name");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data.size(), 22u);
  // DecodeString returns UTF-8, so the last character comes back as two bytes.
  EXPECT_EQ(machine::Registry::DecodeString(*stored), "Halvetor \xC3\xBC");

  DWORD type = 0, size = 0;
  // A null data pointer asks only for type and size. The name matches regardless of case, and the
  // size comes back as sizeof text in the caller's units.
  ASSERT_EQ(RegQueryValueExW(key, L"NAME", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, sizeof text);
  wchar_t small[4];
  size = sizeof small;
  // A buffer of 4 wchar_t is too small for 11, so the call fails with ERROR_MORE_DATA yet still
  // writes the size needed.
  EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  wchar_t back[32];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_STREQ(back, text);

  DWORD number = 0x12345678;
  // Non-text data is sized in bytes as given: 4 for the DWORD, 3 for the blob.
  ASSERT_EQ(RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
  BYTE blob[] = {9, 8, 7};
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_BINARY, blob, 3), ERROR_SUCCESS);  // the default value
  EXPECT_EQ(machine::Registry(machine_.Directory()).GetDword("HKLM\\SOFTWARE\\Test", "Count"), 0x12345678u);
  BYTE blobBack[3];
  size = 3;
  // An empty name reaches the same default value that the null name set.
  EXPECT_EQ(RegQueryValueExW(key, L"", nullptr, &type, blobBack, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(blobBack[2], 7);
  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Deleting matches the value name without case, and a second delete finds nothing.
  EXPECT_EQ(RegDeleteValueW(key, L"count"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"count"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, HandlesCarryTheirAccessRights) {
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Rights"));
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Rights", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  DWORD one = 1;
  // A KEY_READ handle refuses value writes.
  EXPECT_EQ(RegSetValueExW(readOnly, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  // Creating a subkey is checked against the key, not against the handle's access.
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(readOnly, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(readOnly);
  HKEY writeOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Rights", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  DWORD size = 4;
  // KEY_SET_VALUE alone does not allow reading a value.
  EXPECT_EQ(RegQueryValueExW(writeOnly, L"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(writeOnly);
  // A handle already closed is no longer valid.
  EXPECT_EQ(RegCloseKey(writeOnly), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApiTest, EnumerationAndKeyInformation) {
  HKEY root = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Enum");
  // Three subkeys of mixed case; LongestName, with 11 characters, is the longest.
  for (const wchar_t* name : {L"beta", L"Alpha", L"LongestName"}) RegCloseKey(Create(root, name));
  const wchar_t value[] = L"abc";
  RegSetValueExW(root, L"Second", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
  RegSetValueExW(root, L"A", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);

  wchar_t name[64];
  DWORD length = 64;
  // Subkeys come back sorted without regard to case: Alpha, beta, LongestName. The returned
  // length, 5, counts characters without the terminator.
  ASSERT_EQ(RegEnumKeyExW(root, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"Alpha");
  EXPECT_EQ(length, 5u);
  length = 5;  // room for four characters and the terminator
  EXPECT_EQ(RegEnumKeyExW(root, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"beta");
  length = 5;
  // LongestName needs 12 characters with its terminator, more than the 5 given.
  EXPECT_EQ(RegEnumKeyExW(root, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  length = 64;
  // Index 3 is past the three subkeys.
  EXPECT_EQ(RegEnumKeyExW(root, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD type = 0, dataSize = 64;
  BYTE data[64];
  length = 64;
  // dataSize comes back as the byte count of "abc" with its terminator, which is sizeof value.
  ASSERT_EQ(RegEnumValueW(root, 0, name, &length, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"Second");  // values in the order they were set
  EXPECT_EQ(dataSize, sizeof value);

  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written = {};
  ASSERT_EQ(RegQueryInfoKeyW(root, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                             &maxValue, nullptr, &written),
            ERROR_SUCCESS);
  // 3 subkeys, the longest subkey name 11 characters (LongestName), 2 values, the longest value
  // name 6 (Second), and the largest data sizeof value; name lengths exclude terminators.
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 11u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 6u);
  EXPECT_EQ(maxValue, sizeof value);
  // A nonzero high part shows that a last-write time was set.
  EXPECT_NE(written.dwHighDateTime, 0u);
  RegCloseKey(root);
}

TEST_F(RegistryApiTest, DeletingKeys) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Del");
  HKEY child = Create(parent, L"Child");
  // A key that still has a subkey is refused for deletion.
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Del", KEY_WOW64_64KEY, 0), ERROR_ACCESS_DENIED);
  // Deleting through the parent matches the child's name without case.
  EXPECT_EQ(RegDeleteKeyExW(parent, L"child", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
  DWORD size = 0;
  // The handle to the deleted child stays open, but a query on it reports ERROR_KEY_DELETED.
  EXPECT_EQ(RegQueryValueExW(child, L"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(child);
  RegCloseKey(parent);
  // With its only subkey gone, the parent can be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Del"), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, TextWithoutTerminatorIsStoredAndReadBackAsGiven) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Text");
  const wchar_t text[] = L"abcd";  // no zero after the three counted
  ASSERT_EQ(RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3 * sizeof(WCHAR)),
            ERROR_SUCCESS);
  // Three UTF-16 units are 6 bytes, and no terminator is added.
  EXPECT_EQ(machine::Registry(machine_.Directory()).Get("HKLM\\SOFTWARE\\Text", "Bare")->data.size(), 6u);
  // A reader must terminate such text itself, as RegQueryValueExW documents.
  wchar_t read[8] = {L'x', L'x', L'x', L'x', L'x'};
  DWORD size = sizeof read;
  ASSERT_EQ(RegQueryValueExW(key, L"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(read), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3 * sizeof(WCHAR));
  // The prefilled 'x' in the fourth place survives because only the three counted characters are
  // copied, giving "abcx".
  EXPECT_EQ(std::wstring(read, 4), std::wstring(L"abcx"));
  // Binary data is stored as given.
  ASSERT_EQ(RegSetValueExW(key, L"Raw", 0, REG_BINARY, reinterpret_cast<const BYTE*>(text), 3), ERROR_SUCCESS);
  size = sizeof read;
  ASSERT_EQ(RegQueryValueExW(key, L"Raw", nullptr, nullptr, reinterpret_cast<BYTE*>(read), &size), ERROR_SUCCESS);
  // REG_BINARY takes the 3 as a byte count, not as wchar_t units.
  EXPECT_EQ(size, 3u);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, TheMachineRecordsTheCountACallerGaveBesideWhatItStored) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Text");
  const wchar_t text[] = L"abc";
  ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3 * sizeof(WCHAR)),
            ERROR_SUCCESS);
  machine::Registry registry(machine_.Directory());
  // The stored data ends in a UTF-16 zero after the three given characters, 8 bytes in all.
  EXPECT_EQ(registry.Get("HKLM\\SOFTWARE\\Text", "Name")->data, (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  // Writes() keeps the caller's own six bytes, type and name, under the full HKEY_LOCAL_MACHINE
  // root name rather than HKLM.
  std::vector<machine::RegistryWrite> writes = registry.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().keyPath, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Text");
  EXPECT_EQ(writes.back().given.name, "Name");
  EXPECT_EQ(writes.back().given.type, static_cast<uint32_t>(REG_SZ));
  EXPECT_EQ(writes.back().given.data, (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0}));
  // A write the key's access refuses is not recorded.
  RegCloseKey(key);
  // Reopened with KEY_READ only, so the write below is refused.
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Text", KEY_READ);
  EXPECT_EQ(RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.Writes().size(), writes.size());
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, FailedOpenClearsTheResultAndTrailingBackslashIsAccepted) {
  // Preset to a non-null value so the test can see the failed open reset it.
  HKEY opened = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(opened, nullptr);
  // The trailing backslash is accepted on create and on open alike.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Trailing\\"));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Trailing\\", 0, KEY_READ, &opened), ERROR_SUCCESS);
  EXPECT_NE(opened, nullptr);
  RegCloseKey(opened);
}

TEST_F(RegistryApiTest, VolatileKeysTakeOnlyVolatileChildren) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Fleeting", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                            nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // The refused child is not stored either.
  EXPECT_FALSE(machine::Registry(machine_.Directory()).KeyExists("HKCU\\Fleeting\\Lasting"));
  // A volatile child under the same parent is accepted.
  ASSERT_EQ(RegCreateKeyExW(key, L"AlsoFleeting", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, ShortBuffersStillReportWhatTheyCan) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Short");
  DWORD one = 1;
  RegSetValueExW(key, L"LongValueName", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), sizeof one);
  wchar_t name[4];
  DWORD length = 4, type = 0, size = 0;
  // The 13-character name does not fit in 4, yet the type and data size are still filled in.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, nullptr, &size), ERROR_MORE_DATA);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, sizeof one);

  wchar_t className[8];
  // A class buffer without its length pointer is refused.
  EXPECT_EQ(RegQueryInfoKeyW(key, className, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}


// A 32-bit process on the 64-bit machine sees HKLM\SOFTWARE through WOW6432Node unless it
// asks for the 64-bit view; any process asking for the 32-bit view sees it so.
TEST(RegistryViewTest, SoftwareOfAThirtyTwoBitProcessIsRedirectedUnlessTheSixtyFourBitViewIsAsked) {
  // Each case gives whether the process counts as 32-bit, the view flag asked for, the path
  // passed, and the path where the machine must store the key.
  struct Case {
    bool process32;
    REGSAM view;
    const wchar_t* subKey;
    const char* stored;
  } cases[] = {
      {true, 0, L"SOFTWARE\\Ostrane\\Tamsure", "HKLM\\SOFTWARE\\WOW6432Node\\Ostrane\\Tamsure"},
      {true, KEY_WOW64_64KEY, L"SOFTWARE\\Ostrane\\Tamsure", "HKLM\\SOFTWARE\\Ostrane\\Tamsure"},
      {true, KEY_WOW64_32KEY, L"software\\Ostrane", "HKLM\\SOFTWARE\\WOW6432Node\\Ostrane"},
      {false, 0, L"SOFTWARE\\Ostrane", "HKLM\\SOFTWARE\\Ostrane"},
      {false, KEY_WOW64_32KEY, L"SOFTWARE\\Ostrane", "HKLM\\SOFTWARE\\WOW6432Node\\Ostrane"},
      {true, 0, L"SOFTWARE\\WOW6432Node\\Ostrane", "HKLM\\SOFTWARE\\WOW6432Node\\Ostrane"},
      {true, 0, L"SYSTEM\\Ostrane", "HKLM\\SYSTEM\\Ostrane"},
      {true, 0, L"SOFTWAREX\\Ostrane", "HKLM\\SOFTWAREX\\Ostrane"},
  };
  // Beyond the first two rows: lowercase "software" is still redirected, KEY_WOW64_32KEY redirects
  // a 64-bit process too, a path already under WOW6432Node is not redirected twice, and SYSTEM and
  // SOFTWAREX stay as given, so only the exact SOFTWARE name is redirected.
  for (const Case& c : cases) {
    // A fresh TempMachine per case keeps keys from earlier cases out of the check.
    test_support::TempMachine machine;
    machine::Registry registry(machine.Directory());
    // Setting this variable to 1 makes the API treat this process as 32-bit; it is set only around
    // the API calls.
    if (c.process32) ::setenv("HALVETOR_32BIT", "1", 1);
    HKEY key = nullptr;
    LSTATUS created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_WRITE | c.view, nullptr, &key, nullptr);
    ::unsetenv("HALVETOR_32BIT");
    // The variable is cleared before this assert, so a failing case cannot leave it set for later
    // cases or tests; << c.stored names the case in any failure.
    ASSERT_EQ(created, ERROR_SUCCESS) << c.stored;
    DWORD one = 1;
    RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    // Finding the value at the case's stored path shows where the key went.
    EXPECT_EQ(registry.GetDword(c.stored, "Value"), 1u) << c.stored;
    // The same view opens it again and deletes it; the other view does not see it.
    if (c.process32) ::setenv("HALVETOR_32BIT", "1", 1);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.subKey, 0, KEY_READ | c.view, &opened), ERROR_SUCCESS) << c.stored;
    RegCloseKey(opened);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, c.subKey, c.view, 0), ERROR_SUCCESS) << c.stored;
    ::unsetenv("HALVETOR_32BIT");
    // Deleting through the same view removed the stored key.
    EXPECT_FALSE(registry.KeyExists(c.stored)) << c.stored;
  }
}

TEST(RegistryViewTest, TheOtherViewDoesNotSeeTheKey) {
  test_support::TempMachine machine;
  // Written straight to the 64-bit location through the machine's registry, not through the API.
  machine::Registry(machine.Directory()).SetDword("HKLM\\SOFTWARE\\Ostrane\\Tamsure", "MinSampleRate", 8000);
  ::setenv("HALVETOR_32BIT", "1", 1);
  HKEY key = nullptr;
  // Without a view flag, a 32-bit process is redirected under WOW6432Node and finds nothing there.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrane\\Tamsure", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // KEY_WOW64_64KEY reaches the key written above.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrane\\Tamsure", 0, KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  ::unsetenv("HALVETOR_32BIT");
  RegCloseKey(key);
}

}  // namespace
