// Skarvel.dll as a caller loads it: exactly its 7 exports, and the handle checks of each.
#include <windows.h>

#include "SkarvelApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "TempMachine.h"

namespace {

class SkarvelExportsTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    library_ = LoadLibraryW(L"Skarvel.dll");
    ASSERT_NE(library_, nullptr) << GetLastError();
    ASSERT_TRUE(api_.Load(library_));
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }

  HMODULE library_ = nullptr;
  SkarvelApi api_ = {};
};

TEST(SkarvelSymbolsTest, TheLibraryExportsExactlyItsSevenFunctions) {
  std::string command = std::string("nm -D --defined-only ") + HALVETOR_BIN_DIR + "/Skarvel.dll";
  FILE* listing = popen(command.c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::set<std::string> names;
  char line[512], address[64], type[8], name[400];
  while (fgets(line, sizeof line, listing))
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  ASSERT_EQ(pclose(listing), 0);
  EXPECT_EQ(names, (std::set<std::string>{"SkarvelAcquireNextFrame", "SkarvelDestroy", "SkarvelDrawCursor",
                                           "SkarvelGetOutputDescription", "SkarvelInit", "SkarvelMap",
                                           "SkarvelUnmap"}));
}

TEST_F(SkarvelExportsTest, ANullHandleIsRefusedOrIgnored) {
  const DXGI_OUTPUT_DESC* desc = nullptr;
  EXPECT_EQ(api_.GetOutputDescription(nullptr, &desc), E_FAIL);
  ID3D11Texture2D* copy = nullptr;
  POINT position = {0, 0};
  EXPECT_EQ(api_.AcquireNextFrame(nullptr, 0, &copy, true, &position), E_FAIL);
  EXPECT_EQ(copy, nullptr);
  D3D11_MAPPED_SUBRESOURCE mapped;
  EXPECT_EQ(api_.Map(nullptr, nullptr, &mapped), E_FAIL);
  BYTE pixel[4] = {};
  EXPECT_EQ(api_.DrawCursor(nullptr, pixel, 4, 1, 1, &position), E_FAIL);
  api_.Unmap(nullptr, nullptr);
  api_.Destroy(nullptr);
}

}  // namespace
