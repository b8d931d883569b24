// The process entry: converts the arguments to wide text and calls the program's wmain.
#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv);

namespace {

// UTF-8 to UTF-16 code units, one unit per wchar_t.
std::wstring Widen(const std::string& text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    if (i + extra >= text.size() + (extra ? 0 : 1)) extra = 0;
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::wstring> wide;
  for (int i = 0; i < argc; ++i) wide.push_back(Widen(argv[i]));
  std::vector<wchar_t*> pointers;
  for (auto& arg : wide) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return wmain(argc, pointers.data());
}
