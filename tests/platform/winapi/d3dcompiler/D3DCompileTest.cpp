// HLSL compiled to byte code, the compiler's messages, macros and include handlers.
#include <cstring>
#include <string>

#include "d3d11/GraphicsTest.h"

namespace {

using graphics_test::Com;

// Reads the blob as a zero-terminated string; a null blob gives an empty string.
std::string Text(ID3DBlob* blob) {
  return blob ? std::string(static_cast<const char*>(blob->GetBufferPointer())) : std::string();
}

TEST(D3DCompile, AnErrorGivesEFailAndTheCompilersMessages) {
  const std::string source =
      "float4 main() : SV_Target\n"
      "{\n"
      "  return undeclaredColour;\n"
      "}\n";
  Com<ID3DBlob> code, errors;
  // The source name passed here is what makes the message carry "broken.hlsl:3", the file and the
  // line of the undeclared name.
  EXPECT_EQ(E_FAIL, D3DCompile(source.data(), source.size(), "broken.hlsl", nullptr, nullptr, "main", "ps_5_0", 0, 0,
                               code.Out(), errors.Out()));
  EXPECT_FALSE(code);
  ASSERT_TRUE(errors);
  std::string messages = Text(errors.Get());
  EXPECT_NE(std::string::npos, messages.find("broken.hlsl:3")) << messages;
  EXPECT_NE(std::string::npos, messages.find("undeclaredColour")) << messages;
  EXPECT_NE(std::string::npos, messages.find("error")) << messages;
  // The blob's size counts the terminating zero, so it is one more than the string's length.
  EXPECT_EQ(messages.size() + 1, errors->GetBufferSize());  // with its terminating zero
}

TEST(D3DCompile, AMissingEntryPointOrABadTargetFails) {
  const std::string source = "float4 main() : SV_Target { return 1; }";
  struct Case {
    const char* entry;
    const char* target;
  } cases[] = {{"other", "ps_5_0"}, {"main", "ps_6_0"}, {"main", "xs_5_0"}, {"main", "ps_5"}, {nullptr, "ps_5_0"}};
  for (const Case& c : cases) {
    Com<ID3DBlob> code, errors;
    EXPECT_EQ(E_FAIL, D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, c.entry, c.target, 0, 0,
                                 code.Out(), errors.Out()))
        << c.target;
    EXPECT_FALSE(code);
    EXPECT_FALSE(Text(errors.Get()).empty()) << c.target;
  }
  Com<ID3DBlob> code;
  // A null source, or a null pointer for the code, is rejected as an argument error rather than a
  // compile failure.
  EXPECT_EQ(E_INVALIDARG, D3DCompile(nullptr, 0, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, code.Out(), nullptr));
  EXPECT_EQ(E_INVALIDARG, D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0,
                                     nullptr, nullptr));
}

TEST(D3DCompile, MacrosAreDefined) {
  const std::string source = "float4 main() : SV_Target { return COLOUR; }";
  // The macro list ends with a pair of null pointers.
  D3D_SHADER_MACRO macros[] = {{"COLOUR", "float4(1, 0, 0, 1)"}, {nullptr, nullptr}};
  Com<ID3DBlob> code, errors;
  EXPECT_EQ(S_OK, D3DCompile(source.data(), source.size(), nullptr, macros, nullptr, "main", "ps_5_0", 0, 0,
                             code.Out(), errors.Out()))
      << Text(errors.Get());
  ASSERT_TRUE(code);
  // Only checks that some real byte code came out.
  EXPECT_GT(code->GetBufferSize(), 20u);
  // Without the macro, COLOUR is undeclared, so the same source fails. Out() releases the blob
  // from the first call before it is reused.
  EXPECT_EQ(E_FAIL, D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0,
                               code.Out(), errors.Out()));
}

// Serves one file, "colour.hlsli", and counts what it opened and closed.
class OneFileInclude : public ID3DInclude {
 public:
  // Any other name gets E_FAIL, which the compiler reports as a missing include naming that file.
  // The text is static, so Close has nothing to free. The size excludes the terminating zero.
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR pFileName, LPCVOID, LPCVOID* ppData, UINT* pBytes) override {
    if (std::strcmp(pFileName, "colour.hlsli") != 0) return E_FAIL;
    static const char kText[] = "static const float4 kColour = float4(0, 1, 0, 1);\n";
    *ppData = kText;
    *pBytes = sizeof kText - 1;
    ++opened;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    ++closed;
    return S_OK;
  }
  int opened = 0, closed = 0;
};

TEST(D3DCompile, IncludesGoThroughTheCallersHandler) {
  OneFileInclude include;
  const std::string good = "#include \"colour.hlsli\"\nfloat4 main() : SV_Target { return kColour; }";
  Com<ID3DBlob> code, errors;
  EXPECT_EQ(S_OK, D3DCompile(good.data(), good.size(), "main.hlsl", nullptr, &include, "main", "ps_5_0", 0, 0,
                             code.Out(), errors.Out()))
      << Text(errors.Get());
  // Each successful Open is matched by one Close.
  EXPECT_EQ(1, include.opened);
  EXPECT_EQ(1, include.closed);
  const std::string missing = "#include \"other.hlsli\"\nfloat4 main() : SV_Target { return 1; }";
  // The handler refuses other.hlsli, so compilation fails and the message names the file.
  EXPECT_EQ(E_FAIL, D3DCompile(missing.data(), missing.size(), "main.hlsl", nullptr, &include, "main", "ps_5_0", 0, 0,
                               code.Out(), errors.Out()));
  EXPECT_NE(std::string::npos, Text(errors.Get()).find("other.hlsli")) << Text(errors.Get());
}

TEST(D3DCreateBlob, GivesAZeroedBlobOfTheSize) {
  Com<ID3DBlob> blob;
  ASSERT_EQ(S_OK, D3DCreateBlob(12, blob.Out()));
  EXPECT_EQ(12u, blob->GetBufferSize());
  // Checks the last of the 12 bytes; a null output pointer is an argument error.
  EXPECT_EQ(0, static_cast<const char*>(blob->GetBufferPointer())[11]);
  EXPECT_EQ(E_INVALIDARG, D3DCreateBlob(1, nullptr));
}

}  // namespace
