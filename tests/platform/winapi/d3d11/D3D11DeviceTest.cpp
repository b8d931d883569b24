// Creating devices, textures, views, samplers and shaders, with the checks Windows makes, and
// staging maps with their row pitch.
#include <vector>

#include "ExpectedSkip.h"
#include "TempMachine.h"
#include "d3d11/GraphicsTest.h"

namespace {

using graphics_test::Com;
using graphics_test::TextureDesc;

// One D3D11CreateDevice call: whether adapter 0 is passed, the driver type, the levels asked for,
// the SDK version and the HRESULT expected back.
struct CreateCase {
  const char* name;
  bool withAdapter;
  D3D_DRIVER_TYPE type;
  // An empty vector is passed as a null pointer with a count of 0, so the default level list
  // applies.
  std::vector<D3D_FEATURE_LEVEL> levels;
  UINT sdkVersion;
  HRESULT expected;
};

class D3D11CreateDeviceTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(D3D11CreateDeviceTest, AnswersAsWindowsDoes) {
  const CreateCase& c = GetParam();
  Com<IDXGIFactory1> factory;
  // The factory and adapter 0 are fetched even for cases that pass no adapter, so every case needs
  // at least one adapter to exist.
  ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_IDXGIFactory1, factory.OutVoid()));
  Com<IDXGIAdapter1> adapter;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(0, adapter.Out()));
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  // The chosen level goes into level, and the device and context into their Com holders.
  HRESULT hr = D3D11CreateDevice(c.withAdapter ? adapter.Get() : nullptr, c.type, nullptr, 0,
                                 c.levels.empty() ? nullptr : c.levels.data(), static_cast<UINT>(c.levels.size()),
                                 c.sdkVersion, device.Out(), &level, context.Out());
  EXPECT_EQ(c.expected, hr) << c.name;
  // Device and context must be set exactly when the call succeeds, and must stay empty when it
  // fails.
  EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(device)) << c.name;
  EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(context)) << c.name;
  if (SUCCEEDED(hr)) {
    // The level reported at creation must match what the device reports afterwards.
    EXPECT_EQ(level, device->GetFeatureLevel());
    Com<IDXGIDevice> dxgiDevice;
    // The device must also answer as a DXGI device whose parent adapter can be retrieved.
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IDXGIDevice, dxgiDevice.OutVoid()));
    Com<IDXGIAdapter> parent;
    EXPECT_EQ(S_OK, dxgiDevice->GetAdapter(parent.Out()));
  }
}

// Short names for the feature levels the case table uses.
const D3D_FEATURE_LEVEL k11_1 = D3D_FEATURE_LEVEL_11_1, k11_0 = D3D_FEATURE_LEVEL_11_0,
                        k10_0 = D3D_FEATURE_LEVEL_10_0, k12_0 = D3D_FEATURE_LEVEL_12_0;

// An adapter must come with D3D_DRIVER_TYPE_UNKNOWN, and no adapter needs a concrete type; the
// opposite pairings give E_INVALIDARG. Asking only for levels above the device's, or for the
// reference rasterizer, gives DXGI_ERROR_UNSUPPORTED instead of an argument error.
INSTANTIATE_TEST_SUITE_P(
    Cases, D3D11CreateDeviceTest,
    ::testing::Values(
        CreateCase{"hardware, default levels", false, D3D_DRIVER_TYPE_HARDWARE, {}, D3D11_SDK_VERSION, S_OK},
        CreateCase{"adapter with unknown type", true, D3D_DRIVER_TYPE_UNKNOWN, {}, D3D11_SDK_VERSION, S_OK},
        CreateCase{"software rasterizer", false, D3D_DRIVER_TYPE_WARP, {}, D3D11_SDK_VERSION, S_OK},
        CreateCase{"11.1 when asked first", false, D3D_DRIVER_TYPE_HARDWARE, {k11_1, k11_0}, D3D11_SDK_VERSION, S_OK},
        CreateCase{"10.0 only", false, D3D_DRIVER_TYPE_HARDWARE, {k10_0}, D3D11_SDK_VERSION, S_OK},
        CreateCase{"no adapter, unknown type", false, D3D_DRIVER_TYPE_UNKNOWN, {}, D3D11_SDK_VERSION, E_INVALIDARG},
        CreateCase{"adapter with a driver type", true, D3D_DRIVER_TYPE_HARDWARE, {}, D3D11_SDK_VERSION, E_INVALIDARG},
        CreateCase{"software without its module", false, D3D_DRIVER_TYPE_SOFTWARE, {}, D3D11_SDK_VERSION,
                   E_INVALIDARG},
        CreateCase{"wrong SDK version", false, D3D_DRIVER_TYPE_HARDWARE, {}, 6, E_INVALIDARG},
        CreateCase{"unknown feature level", false, D3D_DRIVER_TYPE_HARDWARE, {static_cast<D3D_FEATURE_LEVEL>(0x1234)},
                   D3D11_SDK_VERSION, E_INVALIDARG},
        CreateCase{"only levels above the device", false, D3D_DRIVER_TYPE_HARDWARE, {k12_0}, D3D11_SDK_VERSION,
                   DXGI_ERROR_UNSUPPORTED},
        CreateCase{"reference rasterizer", false, D3D_DRIVER_TYPE_REFERENCE, {}, D3D11_SDK_VERSION,
                   DXGI_ERROR_UNSUPPORTED}));

TEST(D3D11CreateDevice, WithoutOutputsOnlyTestsAndGivesTheLevel) {
  D3D_FEATURE_LEVEL level{};
  // With no device or context asked for, the call only tests creation: it returns S_FALSE and
  // still writes the level it would choose, 11_0 here.
  EXPECT_EQ(S_FALSE, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                       nullptr, &level, nullptr));
  EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, level);
  D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  // A non-null levels array with a count of zero is refused.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 0,
                                            D3D11_SDK_VERSION, nullptr, &level, nullptr));
}

// Run with no Vulkan driver (VK_DRIVER_FILES naming none): the machine has no adapter at all.
TEST(NoVulkanDevice, DeviceCreationFailsAndNoAdapterIsListed) {
  // The checks below hold only in a process started without Vulkan drivers, which this environment
  // variable marks. Any other run skips the test.
  if (!std::getenv("HALVETOR_TEST_NO_VULKAN")) {
    GTEST_SKIP() << test_support::ExpectedSkip("needs a process without Vulkan drivers, as ctest's "
                                               "winapi_graphics_without_vulkan runs it");
  }
  Com<ID3D11Device> device;
  // With no adapter, hardware creation fails as unsupported and leaves device empty.
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                      D3D11_SDK_VERSION, device.Out(), nullptr, nullptr));
  EXPECT_FALSE(device);
  Com<IDXGIFactory1> factory;
  ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_IDXGIFactory1, factory.OutVoid()));
  Com<IDXGIAdapter1> adapter;
  // Creating the factory still succeeds, but it lists no adapter at index 0.
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, factory->EnumAdapters1(0, adapter.Out()));
}

class D3D11DeviceTest : public test_support::MachineTest {
 protected:
  // Every test in this fixture starts with gpu_ created. A fatal failure there stops the test
  // before its body runs.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(gpu_.Create()); }
  graphics_test::Gpu gpu_;
};

// One CreateTexture2D call: the description, whether initial data is passed, and the HRESULT
// expected.
struct TextureCase {
  const char* name;
  D3D11_TEXTURE2D_DESC desc;
  bool initialData;
  HRESULT expected;
};

// Works on a copy, so each case changes one or two fields of kBgra or kStaging while the shared
// constants stay as they are. The captureless lambdas in the table convert to this function
// pointer.
D3D11_TEXTURE2D_DESC With(D3D11_TEXTURE2D_DESC desc, void (*change)(D3D11_TEXTURE2D_DESC&)) {
  change(desc);
  return desc;
}

// A 16 x 8 BGRA texture with default usage, bound for both shader reading and rendering. Most of
// the cases below start from it.
const D3D11_TEXTURE2D_DESC kBgra = TextureDesc(16, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                                               D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
// The staging base: the same size and format, no binding, CPU read and write.
const D3D11_TEXTURE2D_DESC kStaging = TextureDesc(16, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0,
                                                  D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);

class TextureRulesTest : public D3D11DeviceTest, public ::testing::WithParamInterface<TextureCase> {};

TEST_P(TextureRulesTest, AreChecked) {
  const TextureCase& c = GetParam();
  // One buffer serves every subresource. Each of the 16 entries has a 256-byte row pitch, which
  // fits 16 pixels of up to 16 bytes, and 16 x 8 x 16 x 8 = 16384 bytes cover the rows read from
  // it.
  std::vector<uint8_t> pixels(16 * 8 * 16 * 8, 0x5a);
  std::vector<D3D11_SUBRESOURCE_DATA> initial(16, D3D11_SUBRESOURCE_DATA{pixels.data(), 16 * 16, 0});
  Com<ID3D11Texture2D> texture;
  EXPECT_EQ(c.expected, gpu_.device->CreateTexture2D(&c.desc, c.initialData ? initial.data() : nullptr, texture.Out()))
      << c.name;
  // A texture comes back exactly when the call returns S_OK.
  EXPECT_EQ(c.expected == S_OK, static_cast<bool>(texture)) << c.name;
}

// Worked limits: 16 x 8 allows mips 16, 8, 4, 2 and 1, so 6 levels fail. Height 16385 is one past
// 16384. The cube case sets height 16 so its faces are square, leaving only its 5 slices, not a
// multiple of 6, to be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureRulesTest,
    ::testing::Values(
        TextureCase{"render target", kBgra, false, S_OK},
        TextureCase{"staging", kStaging, false, S_OK},
        TextureCase{"FP16 with data", With(kBgra, [](auto& d) { d.Format = DXGI_FORMAT_R16G16B16A16_FLOAT; }), true, S_OK},
        TextureCase{"immutable with data",
                    With(kBgra, [](auto& d) { d.Usage = D3D11_USAGE_IMMUTABLE; d.BindFlags = D3D11_BIND_SHADER_RESOURCE; }),
                    true, S_OK},
        TextureCase{"full mip chain", With(kBgra, [](auto& d) { d.MipLevels = 0; }), false, S_OK},
        TextureCase{"zero width", With(kBgra, [](auto& d) { d.Width = 0; }), false, E_INVALIDARG},
        TextureCase{"too high", With(kBgra, [](auto& d) { d.Height = 16385; }), false, E_INVALIDARG},
        TextureCase{"no array slice", With(kBgra, [](auto& d) { d.ArraySize = 0; }), false, E_INVALIDARG},
        TextureCase{"too many mips", With(kBgra, [](auto& d) { d.MipLevels = 6; }), false, E_INVALIDARG},
        TextureCase{"multisampled", With(kBgra, [](auto& d) { d.SampleDesc.Count = 4; }), false, E_INVALIDARG},
        TextureCase{"unknown format", With(kBgra, [](auto& d) { d.Format = DXGI_FORMAT_UNKNOWN; }), false, E_INVALIDARG},
        TextureCase{"vertex buffer binding", With(kBgra, [](auto& d) { d.BindFlags = D3D11_BIND_VERTEX_BUFFER; }),
                    false, E_INVALIDARG},
        TextureCase{"default with CPU access",
                    With(kBgra, [](auto& d) { d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; }), false, E_INVALIDARG},
        TextureCase{"immutable without data",
                    With(kBgra, [](auto& d) { d.Usage = D3D11_USAGE_IMMUTABLE; d.BindFlags = D3D11_BIND_SHADER_RESOURCE; }),
                    false, E_INVALIDARG},
        TextureCase{"staging bound to the pipeline",
                    With(kStaging, [](auto& d) { d.BindFlags = D3D11_BIND_SHADER_RESOURCE; }), false, E_INVALIDARG},
        TextureCase{"staging without CPU access", With(kStaging, [](auto& d) { d.CPUAccessFlags = 0; }), false,
                    E_INVALIDARG},
        TextureCase{"staging with misc flags", With(kStaging, [](auto& d) { d.MiscFlags = D3D11_RESOURCE_MISC_SHARED; }),
                    false, E_INVALIDARG},
        TextureCase{"cube of 5 faces",
                    With(kBgra, [](auto& d) { d.Height = 16; d.ArraySize = 5; d.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE; }),
                    false, E_INVALIDARG}));

TEST_F(D3D11DeviceTest, ANullTexturePointerOnlyChecksTheDescription) {
  // With a null output pointer only the description is checked: a valid one gives S_FALSE, a null
  // one gives E_INVALIDARG.
  EXPECT_EQ(S_FALSE, gpu_.device->CreateTexture2D(&kBgra, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateTexture2D(nullptr, nullptr, nullptr));
  D3D11_TEXTURE2D_DESC chain = kBgra;
  // Zero mip levels asks for a full chain, counted down from the longer side.
  chain.MipLevels = 0;
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&chain, nullptr, texture.Out()));
  D3D11_TEXTURE2D_DESC got;
  texture->GetDesc(&got);
  EXPECT_EQ(5u, got.MipLevels);  // 16 x 8 down to 1 x 1
}

TEST_F(D3D11DeviceTest, ViewsNeedTheirBindingAndAFittingFormat) {
  D3D11_TEXTURE2D_DESC plain = kBgra;
  // Bound only as a render target, this texture must refuse a shader resource view.
  plain.BindFlags = D3D11_BIND_RENDER_TARGET;
  Com<ID3D11Texture2D> target, typeless;
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&plain, nullptr, target.Out()));
  Com<ID3D11ShaderResourceView> srv;
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateShaderResourceView(target.Get(), nullptr, srv.Out()));
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateShaderResourceView(nullptr, nullptr, srv.Out()));
  Com<ID3D11RenderTargetView> rtv;
  D3D11_RENDER_TARGET_VIEW_DESC rtvDesc{};
  // A view format whose layout differs from the texture's is refused. Mip slice 1 is refused as
  // well, so only the matching format at slice 0 succeeds.
  rtvDesc.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  rtvDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateRenderTargetView(target.Get(), &rtvDesc, rtv.Out()));
  rtvDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  rtvDesc.Texture2D.MipSlice = 1;
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateRenderTargetView(target.Get(), &rtvDesc, rtv.Out()));
  rtvDesc.Texture2D.MipSlice = 0;
  EXPECT_EQ(S_OK, gpu_.device->CreateRenderTargetView(target.Get(), &rtvDesc, rtv.Out()));
  Com<ID3D11Resource> resource;
  rtv->GetResource(resource.Out());
  // The view must lead back to the very texture it was made from.
  EXPECT_EQ(static_cast<ID3D11Resource*>(target.Get()), resource.Get());

  // A typeless texture needs a typed view format.
  D3D11_TEXTURE2D_DESC typelessDesc = kBgra;
  typelessDesc.Format = DXGI_FORMAT_B8G8R8A8_TYPELESS;
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&typelessDesc, nullptr, typeless.Out()));
  // With no view description the view would take the typeless format, so it is refused. An sRGB
  // typed format of the same layout is accepted.
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateShaderResourceView(typeless.Get(), nullptr, srv.Out()));
  D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
  srvDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
  srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  // MostDetailedMip 0 and MipLevels 1 succeed, while starting at mip 1 is refused.
  srvDesc.Texture2D = {0, 1};
  EXPECT_EQ(S_OK, gpu_.device->CreateShaderResourceView(typeless.Get(), &srvDesc, srv.Out()));
  srvDesc.Texture2D = {1, 1};
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateShaderResourceView(typeless.Get(), &srvDesc, srv.Out()));
}

TEST_F(D3D11DeviceTest, SamplerDescriptionsAreChecked) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  // A valid base: linear filtering, clamped on all three axes. Each bad case copies it again and
  // changes one field.
  desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  Com<ID3D11SamplerState> sampler;
  EXPECT_EQ(S_OK, gpu_.device->CreateSamplerState(&desc, sampler.Out()));
  D3D11_SAMPLER_DESC got;
  sampler->GetDesc(&got);
  EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, got.Filter);
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateSamplerState(nullptr, sampler.Out()));
  D3D11_SAMPLER_DESC bad = desc;
  // Address mode 0 is not a valid mode, and an anisotropy of 17 exceeds the limit of 16.
  bad.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(0);
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateSamplerState(&bad, sampler.Out()));
  bad = desc;
  bad.MaxAnisotropy = 17;
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateSamplerState(&bad, sampler.Out()));
  bad = desc;
  // The comparison filter is refused while ComparisonFunc is still the zero left by the
  // value-initialized base, and accepted once it is set to LESS.
  bad.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateSamplerState(&bad, sampler.Out()));
  bad.ComparisonFunc = D3D11_COMPARISON_LESS;
  EXPECT_EQ(S_OK, gpu_.device->CreateSamplerState(&bad, sampler.Out()));
}

TEST_F(D3D11DeviceTest, ShadersNeedByteCodeOfTheirStage) {
  Com<ID3DBlob> pixelCode;
  // A trivial pixel shader compiled for ps_5_0 supplies byte code known to be valid for the pixel
  // stage.
  ASSERT_EQ(S_OK, graphics_test::Compile("float4 main() : SV_Target { return 1; }", "main", "ps_5_0", pixelCode));
  Com<ID3D11PixelShader> ps;
  Com<ID3D11VertexShader> vs;
  EXPECT_EQ(S_OK, gpu_.device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                                 ps.Out()));
  // Pixel byte code is refused as a vertex shader, and text or null code is refused too. Valid
  // code with a null output pointer only checks the code and returns S_FALSE.
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreateVertexShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(),
                                                          nullptr, vs.Out()));
  const char junk[64] = "not shader byte code at all, just text";
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreatePixelShader(junk, sizeof junk, nullptr, ps.Out()));
  EXPECT_EQ(E_INVALIDARG, gpu_.device->CreatePixelShader(nullptr, 0, nullptr, ps.Out()));
  EXPECT_EQ(S_FALSE, gpu_.device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                                    nullptr));
}

TEST_F(D3D11DeviceTest, StagingMapsKeepTheirRowPitch) {
  // An odd width makes the row pitch wider than the pixels.
  const UINT width = 37, height = 5;
  // 37 x 4 = 148 bytes per row and 740 in all. Since i * 7 wraps within a byte, rows differ, so a
  // misplaced row would show.
  std::vector<uint8_t> pixels(width * 4 * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // Packed at 148 bytes per row; used further down for the readable staging texture.
  D3D11_SUBRESOURCE_DATA initial{pixels.data(), width * 4, 0};
  auto writable = TextureDesc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
  Com<ID3D11Texture2D> source, onGpu;
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&writable, nullptr, source.Out()));
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(S_OK, gpu_.context->Map(source.Get(), 0, D3D11_MAP_WRITE, 0, &mapped));
  // The mapped RowPitch may be wider than 148 bytes, so each row is copied to its own pitched
  // offset, and DepthPitch must be RowPitch times the 5 rows.
  ASSERT_GE(mapped.RowPitch, width * 4);
  EXPECT_EQ(mapped.RowPitch * height, mapped.DepthPitch);
  for (UINT y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch, &pixels[y * width * 4], width * 4);
  // Mapped twice, for reading without read access, or past its subresources: refused.
  D3D11_MAPPED_SUBRESOURCE again{};
  EXPECT_EQ(E_INVALIDARG, gpu_.context->Map(source.Get(), 0, D3D11_MAP_WRITE, 0, &again));
  // Unmapping first means the refusals that follow come from the read flag, the subresource index
  // and the discard mode, not from the texture still being mapped.
  gpu_.context->Unmap(source.Get(), 0);
  EXPECT_EQ(E_INVALIDARG, gpu_.context->Map(source.Get(), 0, D3D11_MAP_READ, 0, &again));
  EXPECT_EQ(E_INVALIDARG, gpu_.context->Map(source.Get(), 1, D3D11_MAP_WRITE, 0, &again));
  EXPECT_EQ(E_INVALIDARG, gpu_.context->Map(source.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &again));
  // Every refused map must leave again.pData null.
  EXPECT_EQ(nullptr, again.pData);

  // Through a GPU texture and back into a readable staging texture.
  auto gpuDesc = TextureDesc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&gpuDesc, nullptr, onGpu.Out()));
  // A texture with default usage cannot be mapped at all, not even for reading.
  EXPECT_EQ(E_INVALIDARG, gpu_.context->Map(onGpu.Get(), 0, D3D11_MAP_READ, 0, &again));
  gpu_.context->CopyResource(onGpu.Get(), source.Get());
  // The bytes read back must equal the packed source pixels, so none of the row padding may appear
  // in them.
  EXPECT_TRUE(graphics_test::ReadBack(gpu_, onGpu.Get(), 4) == pixels);

  // A staging texture made with data reads it back too.
  auto readable = TextureDesc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  Com<ID3D11Texture2D> withData;
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&readable, &initial, withData.Out()));
  // Each row is compared at the mapped pitch against the packed 148-byte rows it was created from.
  ASSERT_EQ(S_OK, gpu_.context->Map(withData.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  for (UINT y = 0; y < height; ++y)
    EXPECT_EQ(0, std::memcmp(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch, &pixels[y * width * 4], width * 4));
  gpu_.context->Unmap(withData.Get(), 0);
}

TEST_F(D3D11DeviceTest, CopiesBetweenMismatchedTexturesAreIgnored) {
  // 16 x 8 x 4 = 512 bytes of 0x33 with a 64-byte pitch, exactly one BGRA row of 16 pixels.
  std::vector<uint8_t> pixels(16 * 8 * 4, 0x33);
  D3D11_SUBRESOURCE_DATA initial{pixels.data(), 16 * 4, 0};
  auto small = TextureDesc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  auto fp16 = TextureDesc(16, 8, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Texture2D> source, wrongSize, wrongFormat;
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&kBgra, &initial, source.Out()));
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&small, nullptr, wrongSize.Out()));
  ASSERT_EQ(S_OK, gpu_.device->CreateTexture2D(&fp16, nullptr, wrongFormat.Out()));
  // A size mismatch (8 x 8 against 16 x 8), a format mismatch and a copy onto itself must all be
  // ignored without a device error.
  gpu_.context->CopyResource(wrongSize.Get(), source.Get());
  gpu_.context->CopyResource(wrongFormat.Get(), source.Get());
  gpu_.context->CopyResource(source.Get(), source.Get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // wrongSize must still map normally after the refused copy.
  ASSERT_EQ(S_OK, gpu_.context->Map(wrongSize.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  gpu_.context->Unmap(wrongSize.Get(), 0);
  // source must still hold its 0x33 bytes after being both a copy source and its own destination.
  EXPECT_TRUE(graphics_test::ReadBack(gpu_, source.Get(), 4) == pixels);
}

}  // namespace
