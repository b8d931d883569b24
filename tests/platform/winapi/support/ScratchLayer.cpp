// On the layer: the scratch folder is the C: drive of a machine of the test's own.
#include "ApiTest.h"
#include "TempMachine.h"

namespace api_test {

struct Scratch::Place {
  test_support::TempMachine machine;
};

Scratch::Scratch() : place_(new Place), path_(L"C:") {}

Scratch::~Scratch() = default;

}  // namespace api_test
