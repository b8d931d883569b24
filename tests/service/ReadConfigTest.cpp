// The service's reading of its settings at start-up, run by a probe program that lies in a
// folder of its own with "UI\Default\Functions.ini" beside it.
#include <machine/PathMap.h>
#include <machine/ProcessLauncher.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ServiceHelper.h"
#include "SettingsSupport.h"
#include "TempMachine.h"

namespace {

using settings_test::Encrypt;
using settings_test::Exists;

class ReadConfigTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    settings_test::InstallKey(machine_);
    folder_ = machine_.DriveC() + "/Program Files/Halvetor";
    std::filesystem::create_directories(folder_ + "/UI/Default");
    std::filesystem::copy_file(test_support::ServiceHelper::BuildBinary("ReadConfigProbe.exe"),
                               folder_ + "/ReadConfigProbe.exe");
  }
  std::string Encrypted() const { return folder_ + "/UI/Default/Functions.ini"; }
  std::string Plaintext() const { return folder_ + "/UI/Default/Functions_Decrypt.ini"; }
  // What the probe printed: "result=.. launch=.. name=..".
  std::string Probe() {
    std::string outputPath = folder_ + "/probe.txt";
    int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    machine::ProcessLauncher::Spec spec;
    spec.executable = folder_ + "/ReadConfigProbe.exe";
    spec.arguments = {spec.executable};
    spec.environment = machine::ProcessLauncher::EnvironmentWith({});
    spec.descriptors.push_back({output, 1});
    pid_t pid = 0;
    int error = machine::ProcessLauncher::Spawn(spec, &pid);
    ::close(output);
    if (error != 0) return "cannot start";
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string printed = settings_test::ReadFile(outputPath);
    while (!printed.empty() && printed.back() == '\n') printed.pop_back();
    return printed;
  }
  std::string folder_;
};

TEST_F(ReadConfigTest, TheLaunchSettingAndTheReceiverName) {
  struct Case {
    std::string settings;
    std::string printed;
  } cases[] = {
      {"LaunchRxApp=1\r\nRxAppName=Receiver.exe", "result=1 launch=1 name=Receiver.exe"},
      {"LaunchRxApp=0\r\nRxAppName=Receiver.exe", "result=1 launch=0 name=Receiver.exe"},
      {"LaunchRxApp=01\r\nRxAppName=Receiver.exe", "result=1 launch=0 name=Receiver.exe"},
      {"LaunchRxApp=true\r\nRxAppName=Receiver.exe", "result=1 launch=0 name=Receiver.exe"},
      {"LaunchRxApp=yes\r\nRxAppName=Receiver.exe", "result=1 launch=0 name=Receiver.exe"},
      // Without "LaunchRxApp" the name is not read at all.
      {"RxAppName=Receiver.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=\r\nRxAppName=Receiver.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=1", "result=0 launch=1 name="},
      // The receiver lies in the service's own folder: a name with a folder, a drive or a way
      // up is refused and nothing is launched.
      {"LaunchRxApp=1\r\nRxAppName=..\\Evil.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=..Evil.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=Tools\\Receiver.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=Tools/Receiver.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=C:Receiver.exe", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=Receiver.v2.exe", "result=1 launch=1 name=Receiver.v2.exe"},
      // Windows drops trailing dots and blanks from the program's name, so the watchdog would
      // never find the receiver it started under such a name.
      {"LaunchRxApp=1\r\nRxAppName=Receiver.exe.", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=\"Receiver.exe \"", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=\"Receiver.exe. \"", "result=0 launch=0 name="},
      {"LaunchRxApp=1\r\nRxAppName=\" Receiver.exe\"", "result=1 launch=1 name= Receiver.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    settings_test::WriteFile(Encrypted(), Encrypt("[HelperServiceConfig]\r\n" + c.settings + "\r\n"));
    EXPECT_EQ(Probe(), c.printed);
    // Deleted after every decryption that worked, also when the reads failed.
    EXPECT_FALSE(Exists(Plaintext()));
  }
}

TEST_F(ReadConfigTest, ValuesAreReadWithAsManyCharactersAsThePlaintextPathHas) {
  // The plaintext path as the program builds it from its own module path.
  size_t n = (machine::PathMap::ToZ(folder_) + "\\UI\\Default\\Functions_Decrypt.ini").size();
  // A name two characters shorter than that reads whole but fails; a longer one is cut to
  // n - 1 characters and succeeds.
  std::string shorter(n - 2, 'r'), longer(n + 10, 's');
  settings_test::WriteFile(Encrypted(), Encrypt("[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=" + shorter + "\r\n"));
  EXPECT_EQ(Probe(), "result=0 launch=1 name=" + shorter);
  settings_test::WriteFile(Encrypted(), Encrypt("[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=" + longer + "\r\n"));
  EXPECT_EQ(Probe(), "result=1 launch=1 name=" + longer.substr(0, n - 1));
}

TEST_F(ReadConfigTest, FailuresLeaveTheLaunchSettingOff) {
  EXPECT_EQ(Probe(), "result=0 launch=0 name=");  // no settings file
  EXPECT_FALSE(Exists(Plaintext()));
  settings_test::WriteFile(Encrypted(), std::string(17, 'x'));
  EXPECT_EQ(Probe(), "result=0 launch=0 name=");
  EXPECT_EQ(settings_test::ReadFile(Plaintext()), "");  // left behind, empty
  // The next start deletes it and reads the settings.
  settings_test::WriteFile(Encrypted(), Encrypt("[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=R.exe\r\n"));
  EXPECT_EQ(Probe(), "result=1 launch=1 name=R.exe");
  EXPECT_FALSE(Exists(Plaintext()));
}

}  // namespace
