// A full-screen triangle that samples an FP16 texture with linear, clamped filtering and
// writes its colour with a gamma of 1/2.2 into a BGRA target, checked against the CPU.
#include <machine/Picture.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "TempMachine.h"
#include "d3d11/GraphicsTest.h"

namespace {

using graphics_test::Com;

// Three vertices chosen by SV_VertexID form one triangle that covers the clip-space square from -1
// to 1, so no vertex buffer or input layout is needed. The uv follows u = (x + 1) / 2 and v = (1 -
// y) / 2: for example, (-1, 3) gives (0, -1), so the visible square gets uv 0 to 1 with v = 0 at
// the top row.
const char kVertexShader[] = R"(
struct VSOutput {
  float4 position : SV_Position;
  float2 uv : TEXCOORD;
};
VSOutput mainVS(uint id : SV_VertexID) {
  const float2 positions[3] = { float2(-1, -1), float2(-1, 3), float2(3, -1) };
  const float2 uvs[3] = { float2(0, 1), float2(0, -1), float2(2, 1) };
  VSOutput output;
  output.position = float4(positions[id], 0, 1);
  output.uv = uvs[id];
  return output;
}
)";

// Samples slot t0 with sampler s0, raises each colour channel to 1/2.2 and forces alpha to 1; the
// CPU check below repeats the same std::pow on its own bilinear sample.
const char kPixelShader[] = R"(
Texture2D<float4> inputTex : register(t0);
SamplerState samp : register(s0);
struct VSOutput {
  float4 position : SV_Position;
  float2 uv : TEXCOORD;
};
float4 mainPS(VSOutput input) : SV_Target {
  float4 c = inputTex.Sample(samp, input.uv);
  return float4(pow(c.r, 1 / 2.2), pow(c.g, 1 / 2.2), pow(c.b, 1 / 2.2), 1);
}
)";

// Sizes of the source texture and the render target; the check works per target pixel, so any
// ratio between them is allowed.
struct Case {
  UINT sourceWidth, sourceHeight, targetWidth, targetHeight;
};

class FullscreenDrawTest : public test_support::MachineTest, public ::testing::WithParamInterface<Case> {};

// Bilinear filtering at the pixel centre with the edges clamped, as the sampler does.
float Sample(const std::vector<float>& texels, int width, int height, int channel, float u, float v) {
  // Moves to texel space, where texel centres sit on whole numbers. Example: width 13 and u = 0.5
  // give x = 6.0, x0 = 6 and fx = 0, which is exactly texel 6.
  float x = u * width - 0.5f, y = v * height - 0.5f;
  // floor rather than a cast, so a position left of the first centre, such as x = -0.3, gives x0 =
  // -1 and fx = 0.7 rather than x0 = 0; both neighbours then clamp to texel 0.
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  // Clamps to the edge texel, like D3D11_TEXTURE_ADDRESS_CLAMP, and indexes the interleaved RGBA
  // floats at four per texel.
  auto at = [&](int tx, int ty) {
    tx = std::clamp(tx, 0, width - 1);
    ty = std::clamp(ty, 0, height - 1);
    return texels[(static_cast<size_t>(ty) * width + tx) * 4 + channel];
  };
  // Blends the two texels of each row by fx, then blends the two rows by fy.
  return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

TEST_P(FullscreenDrawTest, MatchesTheCpuReferenceEverywhere) {
  const Case c = GetParam();
  graphics_test::Gpu gpu;
  // Create asserts inside a void function, which only leaves Create; this turns its failure into a
  // stop of the test.
  ASSERT_NO_FATAL_FAILURE(gpu.Create());

  Com<ID3DBlob> vsCode, psCode;
  std::string messages;
  // On failure the compiler's text in messages is printed with the assertion.
  ASSERT_EQ(S_OK, graphics_test::Compile(kVertexShader, "mainVS", "vs_5_0", vsCode, &messages)) << messages;
  ASSERT_EQ(S_OK, graphics_test::Compile(kPixelShader, "mainPS", "ps_5_0", psCode, &messages)) << messages;
  Com<ID3D11VertexShader> vs;
  Com<ID3D11PixelShader> ps;
  ASSERT_EQ(S_OK, gpu.device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, vs.Out()));
  ASSERT_EQ(S_OK, gpu.device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, ps.Out()));

  // Linear values away from 0, where the gamma curve is steep.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0.05f, 1.0f);
  std::vector<uint16_t> halves(static_cast<size_t>(c.sourceWidth) * c.sourceHeight * 4);
  std::vector<float> texels(halves.size());
  for (size_t i = 0; i < halves.size(); ++i) {
    // Each value is rounded to half precision and converted back, so the CPU reference uses
    // exactly the values the GPU reads rather than the unrounded floats.
    halves[i] = machine::FloatToHalf(value(random));
    texels[i] = machine::HalfToFloat(halves[i]);
  }
  // The row pitch is width * 8 bytes, four 16-bit channels per texel. The slice pitch is 0, which
  // a 2D texture does not use.
  D3D11_SUBRESOURCE_DATA initial{halves.data(), c.sourceWidth * 8, 0};
  auto sourceDesc = graphics_test::TextureDesc(c.sourceWidth, c.sourceHeight, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                               D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Texture2D> source, target;
  ASSERT_EQ(S_OK, gpu.device->CreateTexture2D(&sourceDesc, &initial, source.Out()));
  // An 8-bit unorm target quantises the shader's output to 0 to 255, which the check reproduces
  // with lround(... * 255).
  auto targetDesc = graphics_test::TextureDesc(c.targetWidth, c.targetHeight, DXGI_FORMAT_B8G8R8A8_UNORM,
                                               D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  ASSERT_EQ(S_OK, gpu.device->CreateTexture2D(&targetDesc, nullptr, target.Out()));

  D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
  srvDesc.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  // Most detailed mip 0, one mip level.
  srvDesc.Texture2D = {0, 1};
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(S_OK, gpu.device->CreateShaderResourceView(source.Get(), &srvDesc, srv.Out()));
  D3D11_RENDER_TARGET_VIEW_DESC rtvDesc{};
  rtvDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  rtvDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(S_OK, gpu.device->CreateRenderTargetView(target.Get(), &rtvDesc, rtv.Out()));
  D3D11_SAMPLER_DESC samplerDesc{};
  // The texture has a single mip level, so minification also reads only the four nearest texels,
  // which is what Sample computes.
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  Com<ID3D11SamplerState> sampler;
  ASSERT_EQ(S_OK, gpu.device->CreateSamplerState(&samplerDesc, sampler.Out()));

  ID3D11RenderTargetView* targets[] = {rtv.Get()};
  gpu.context->OMSetRenderTargets(1, targets, nullptr);
  // The clear colour must be fully overwritten by the triangle; any uncovered pixel would keep its
  // green and fail the channel check.
  const FLOAT green[4] = {0, 1, 0, 1};
  gpu.context->ClearRenderTargetView(rtv.Get(), green);
  ID3D11SamplerState* samplers[] = {sampler.Get()};
  gpu.context->PSSetSamplers(0, 1, samplers);
  D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(c.targetWidth), static_cast<FLOAT>(c.targetHeight), 0, 1};
  gpu.context->RSSetViewports(1, &viewport);
  ID3D11ShaderResourceView* views[] = {srv.Get()};
  gpu.context->PSSetShaderResources(0, 1, views);
  gpu.context->VSSetShader(vs.Get(), nullptr, 0);
  gpu.context->PSSetShader(ps.Get(), nullptr, 0);
  // No input layout or vertex buffers are bound; the three vertices come from SV_VertexID alone.
  gpu.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  gpu.context->Draw(3, 0);

  // ReadBack returns the rows packed at 4 bytes per pixel, with any row padding removed, so the
  // size check and the indexing below can assume width * 4 bytes per row.
  std::vector<uint8_t> pixels = graphics_test::ReadBack(gpu, target.Get(), 4);
  ASSERT_EQ(static_cast<size_t>(c.targetWidth) * c.targetHeight * 4, pixels.size());
  int worst = 0;
  for (UINT y = 0; y < c.targetHeight; ++y) {
    for (UINT x = 0; x < c.targetWidth; ++x) {
      float u = (x + 0.5f) / c.targetWidth, v = (y + 0.5f) / c.targetHeight;
      const uint8_t* pixel = &pixels[(static_cast<size_t>(y) * c.targetWidth + x) * 4];
      // BGRA: blue is channel 2 of the RGBA source.
      for (int bgr = 0; bgr < 3; ++bgr) {
        // Pixel byte bgr is 0 for blue, 1 for green and 2 for red, so 2 - bgr selects the matching
        // RGBA channel of the source.
        float linear = Sample(texels, c.sourceWidth, c.sourceHeight, 2 - bgr, u, v);
        // Example: a linear value of 0.05 gives 0.05^(1/2.2), about 0.256, times 255, about 65.4,
        // so 65 is expected.
        int expected = static_cast<int>(std::lround(std::pow(linear, 1 / 2.2) * 255));
        int difference = std::abs(expected - pixel[bgr]);
        worst = std::max(worst, difference);
        // Allows one 8-bit step of difference. ASSERT stops at the first pixel outside this
        // tolerance.
        ASSERT_LE(difference, 1) << "pixel " << x << "," << y << " channel " << bgr;
      }
      // The shader writes alpha 1, which is stored as 255.
      ASSERT_EQ(255, pixel[3]) << "pixel " << x << "," << y;
    }
  }
  // Records the largest difference seen as a property of the test's result.
  RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullscreenDrawTest,
                         ::testing::Values(Case{64, 48, 64, 48},    // one texel per pixel
                                           Case{13, 7, 41, 29},     // magnified: filtering and clamped edges
                                           Case{40, 30, 17, 11}));  // minified

}  // namespace
