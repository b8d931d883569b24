// Skarvel.dll exports exactly its 7 functions and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The test reads the library's dynamic symbol table through the nm tool, so it needs nm on the
// path and the built library in HALVETOR_BIN_DIR.
TEST(SkarvelExportsTest, TheLibraryExportsExactlyItsSevenFunctions) {
  // --defined-only keeps symbols the library imports out of the listing, so only what it provides
  // is compared.
  std::string command = std::string("nm -D --defined-only ") + HALVETOR_BIN_DIR + "/Skarvel.dll";
  FILE* listing = popen(command.c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::set<std::string> names;
  char line[512], address[64], type[8], name[400];
  while (fgets(line, sizeof line, listing))
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  // A failing nm fails here rather than showing up as an empty set.
  ASSERT_EQ(pclose(listing), 0);
  EXPECT_EQ(names, (std::set<std::string>{"SkarvelAcquireNextFrame", "SkarvelDestroy", "SkarvelDrawCursor",
                                           "SkarvelGetOutputDescription", "SkarvelInit", "SkarvelMap",
                                           "SkarvelUnmap"}));
}

}  // namespace
