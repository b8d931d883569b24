// On the layer: the scratch folder is the C: drive of a machine of the test's own, and test
// programs start from the build's folder of binaries.
#include "ApiTest.h"
#include "TempMachine.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace api_test {

bool OnLayer() { return true; }

struct Scratch::Place {
  test_support::TempMachine machine;
};

Scratch::Scratch() : place_(new Place), path_(L"C:") {}

Scratch::~Scratch() = default;

int RunBesideTests(const std::wstring& program, const std::wstring& arguments) {
  std::string command = std::string("'") + HALVETOR_BIN_DIR + "/";
  for (wchar_t c : program + L".exe' " + arguments) command.push_back(static_cast<char>(c));
  int status = std::system(command.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace api_test
