#pragma once
// What the platform's API tests share on the layer and on Windows (run under Wine there): a
// fresh folder for each test, on the layer on a machine of the test's own, and the marker of
// a check where Wine departs from Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace api_test {

// True when the test runs under Wine.
bool UnderWine();

// Under Wine, prints the reason and returns true: the caller skips the rest of the test
// (`if (WineDeparts("...")) GTEST_SKIP();`). On the layer and on Windows it runs in full.
bool WineDeparts(const char* reason);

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
