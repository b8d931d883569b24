// The lax decoder takes any text; what it gives encodes and strictly decodes back unchanged.
#include <talk_base/Base64.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string decoded;
  size_t used = 0;
  if (!talk_base::Base64::DecodeFromArray(text, size, talk_base::Base64::DO_LAX, &decoded, &used) ||
      used != size) {
    std::abort();
  }
  const std::string encoded = talk_base::Base64::Encode(decoded);
  std::string back;
  if (!talk_base::Base64::DecodeFromArray(encoded.data(), encoded.size(), talk_base::Base64::DO_STRICT,
                                          &back, nullptr) ||
      back != decoded) {
    std::abort();
  }
  // Strict decoding of the raw input must not crash either.
  talk_base::Base64::DecodeFromArray(text, size, talk_base::Base64::DO_STRICT, &back, nullptr);
  return 0;
}
