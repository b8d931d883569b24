#pragma once
// What the platform's API tests share on the layer and on Windows (run under Wine there): a
// fresh folder for each test, on the layer on a machine of the test's own, and the markers of
// checks whose behaviour differs between the implementations, each saying whose it is.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace api_test {

// True when the test runs under Wine; OnLayer when it runs on the layer, not on Windows.
bool UnderWine();
bool OnLayer();

// Marks a check where Wine departs from Windows, as Wine's own todo marks do. On the layer and
// on Windows the check runs as any other. Under Wine its failures are expected and kept out of
// the result, and a check that passes fails the test ("Wine now agrees with Windows: remove
// the marker"), so that no marker outlives the departure it records.
void WineDeparts(const char* reason, const std::function<void()>& check);

// A check where Wine departs from Windows only at times (a race it loses on some runs). Under
// Wine its failures are kept out of the result, and a pass proves nothing; elsewhere it runs
// as any other.
void WineMayDepart(const char* reason, const std::function<void()>& check);

// A check that Wine cannot survive (it crashes or hangs there, so the check cannot show that
// it fails). Under Wine, prints the reason and returns true: the caller skips the rest of the
// test (`if (WineCannotRun("...")) GTEST_SKIP();`), a skip CI expects.
bool WineCannotRun(const char* reason);

// Arguments that Windows does not check: it starts the thread, or faults, where the layer
// refuses them. Off the layer, prints the reason and returns true: the caller skips the rest
// of the test, a skip CI expects.
bool LayerRefusesWhereWindowsFaults(const char* reason);

// Where the Windows build's C runtime (msvcrt.dll, which mingw-w64 links) differs from the
// ucrtbase the layer provides. Off the layer, prints the reason and returns true: the caller
// skips the rest of the test, a skip CI expects.
bool CRuntimeDiffers(const char* reason);

// A fresh, empty folder for the test (on the layer the C: drive of a machine of its own),
// removed with what it holds when the scope ends.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The folder's Windows path, without a trailing backslash.
  const std::wstring& Path() const { return path_; }
  // A name inside the folder.
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  struct Place;
  std::unique_ptr<Place> place_;
  std::wstring path_;
};

// A fixture with a fresh folder and, on the layer, a machine of its own.
class ApiTest : public ::testing::Test {
 protected:
  Scratch scratch_;
};

// Runs a test program that lies beside the tests (name without ".exe") with the arguments
// and returns its exit code once it ends; -1 when it could not run.
int RunBesideTests(const std::wstring& program, const std::wstring& arguments);

// The whole content of a file read through the API; empty when it cannot be read.
std::string Contents(const std::wstring& path);

}  // namespace api_test
