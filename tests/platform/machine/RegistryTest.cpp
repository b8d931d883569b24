// The machine's registry: case-insensitive keys, typed values, persistence shared between
// processes, and the rules for deleting keys.
#include <machine/Registry.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "TempMachine.h"

namespace {

using machine::Registry;

// Each test gets a Registry on its own machine directory from MachineTest.
class MachineRegistryTest : public test_support::MachineTest {
 protected:
  Registry registry_{machine_.Directory()};
};

// Covers case-insensitive matching of key and value names, and shows that the long root name
// hkey_local_machine and the short HKLM reach the same key.
TEST_F(MachineRegistryTest, KeysMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
  // SetDword creates the missing keys along the path, here Ostrane and Tamsure below SOFTWARE.
  registry_.SetDword("HKLM\\SOFTWARE\\Ostrane\\Tamsure", "MinSampleRate", 8000);
  EXPECT_EQ(registry_.GetDword("hkey_local_machine\\software\\OSTRANE\\tamsure", "minsamplerate"), 8000u);
  std::vector<std::string> names = registry_.SubKeyNames("HKLM\\software");
  // SubKeyNames gives the spelling used at creation, "Ostrane", not the "OSTRANE" used in the
  // lookup.
  EXPECT_NE(std::find(names.begin(), names.end(), "Ostrane"), names.end());
}

TEST_F(MachineRegistryTest, ValuesKeepTypeAndBytes) {
  // A string value stored with the type passed in, kRegExpandSz, instead of the plain string type.
  registry_.SetString("HKLM\\K", "Text", "Grüße", machine::kRegExpandSz);
  machine::RegistryValue blob;
  blob.name = "Blob";
  blob.type = machine::kRegBinary;
  blob.data = {0, 1, 2, 255};
  registry_.Set("HKLM\\K", blob);
  auto text = registry_.Get("HKLM\\K", "text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, static_cast<uint32_t>(machine::kRegExpandSz));
  // UTF-16LE with the terminator: "Grüße" is five units.
  EXPECT_EQ(text->data.size(), 12u);
  // The units are G, r, ü, ß, e plus the terminator, 6 × 2 = 12 bytes. ü is unit 2 and occupies
  // bytes 4 and 5, so byte 4 is its low byte 0xFC.
  EXPECT_EQ(text->data[4], 0xFC);
  EXPECT_EQ(registry_.GetString("HKLM\\K", "Text"), "Grüße");
  auto back = registry_.Get("HKLM\\K", "Blob");
  ASSERT_TRUE(back);
  // Binary data, including 0 and 255, comes back byte for byte.
  EXPECT_EQ(back->data, blob.data);
}

TEST_F(MachineRegistryTest, ChangesOfAnotherProcessAreSeenAndSurviveIt) {
  // The parent writes first, so its own registry_ already holds state from before the child's
  // change.
  registry_.SetDword("HKLM\\Shared", "Before", 1);  // cached here before the other writes
  pid_t child = fork();
  if (child == 0) {
    Registry other(machine_.Directory());
    other.SetDword("HKLM\\Shared", "FromChild", 42);
    // Deletes a key that nothing created; the child still reaches _exit afterwards.
    other.Delete("HKLM\\Shared\\Gone");
    // _exit skips atexit handlers and static destructors, so the forked child does not run the
    // test framework's shutdown a second time.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The parent's existing Registry sees the child's value, so a change in another process is
  // picked up and not hidden by what this object loaded earlier.
  EXPECT_EQ(registry_.GetDword("HKLM\\Shared", "FromChild"), 42u);
  // A brand-new Registry still finds Before, so the child's write kept the parent's earlier value
  // instead of overwriting the file from a stale copy.
  EXPECT_EQ(Registry(machine_.Directory()).GetDword("HKLM\\Shared", "Before"), 1u);
}

TEST_F(MachineRegistryTest, KeyWithSubkeysIsNotDeletedAndDeletedKeysAreGoneForTheirHolders) {
  Registry::KeyId parent, child;
  bool created;
  // Create makes both A and A\B in one call, returns 0 and sets created to true.
  ASSERT_EQ(registry_.Create(Registry::kLocalMachine, "A\\B", &child, &created), 0u);
  EXPECT_TRUE(created);
  // Opening "a" in lowercase finds A, and the handle is kept open through the deletes below.
  ASSERT_EQ(registry_.Open(Registry::kLocalMachine, "a", &parent), 0u);
  // A key that still has the subkey B is refused with code 5.
  EXPECT_EQ(registry_.DeleteKey(Registry::kLocalMachine, "A"), 5u);
  EXPECT_EQ(registry_.DeleteKey(Registry::kLocalMachine, "A\\B"), 0u);
  machine::RegistryValue value;
  // The still-held handle child answers 1018 once its key has been deleted.
  EXPECT_EQ(registry_.GetValue(child, "x", &value), 1018u);
  EXPECT_EQ(registry_.DeleteKey(Registry::kLocalMachine, "A"), 0u);
  // Once A is gone, opening it answers 2.
  EXPECT_EQ(registry_.Open(Registry::kLocalMachine, "A", &parent), 2u);
  EXPECT_EQ(registry_.DeleteKey(Registry::kLocalMachine, ""), 5u);  // a root stays
}

TEST_F(MachineRegistryTest, MalformedPathsAreRefused) {
  Registry::KeyId key;
  bool created;
  // A leading backslash or an empty segment is refused with 161, while a single trailing backslash
  // is accepted.
  EXPECT_EQ(registry_.Create(Registry::kLocalMachine, "\\Leading", &key, &created), 161u);
  EXPECT_EQ(registry_.Create(Registry::kLocalMachine, "Double\\\\Slash", &key, &created), 161u);
  EXPECT_EQ(registry_.Create(Registry::kLocalMachine, "Trailing\\", &key, &created), 0u);
}

TEST_F(MachineRegistryTest, SubkeysEnumerateSortedAndValuesInCreationOrder) {
  for (const char* name : {"beta", "Alpha", "gamma"}) registry_.SetDword(std::string("HKCU\\E\\") + name, "v", 1);
  registry_.SetDword("HKCU\\E", "z", 1);
  registry_.SetDword("HKCU\\E", "a", 2);
  EXPECT_EQ(registry_.SubKeyNames("HKCU\\E"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  Registry::KeyId key;
  ASSERT_EQ(registry_.Open(Registry::kCurrentUser, "E", &key), 0u);
  std::vector<machine::RegistryValue> values;
  ASSERT_EQ(registry_.Values(key, &values), 0u);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "z");
  // The values were created z then a and come back in that order, unsorted.
  EXPECT_EQ(values[1].name, "a");
}

TEST_F(MachineRegistryTest, ClassesRootIsTheMachineClassesKey) {
  // The empty value name is the key's default value. Written under HKCR, it is read back under
  // HKLM\SOFTWARE\Classes.
  registry_.SetString("HKCR\\CLSID\\{1}", "", "Thing");
  EXPECT_EQ(registry_.GetString("HKLM\\SOFTWARE\\Classes\\CLSID\\{1}", ""), "Thing");
}

TEST_F(MachineRegistryTest, ServicesKeyExistsOnAFreshMachine) {
  // No test step creates this key; a fresh machine has it already.
  EXPECT_TRUE(registry_.KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Services"));
}

}  // namespace
