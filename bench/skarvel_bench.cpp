// The desktop duplication library's costs:
// (a) the cursor blend of a 32 x 32 and a 256 x 256 cursor, SSE2 against the scalar path;
// (b) a 1920 x 1080 BGRA acquisition, copy and map against a plain memcpy of the frame into
//     warm pages, run for run in turn, median against median;
// (c) a 1920 x 1080 FP16 frame converted on the Vulkan device against a single-threaded CPU
//     loop doing the same conversion through a 65,536-entry table (byte for byte the same
//     output as raising every channel to 1/2.2), in turn and median against median; then the
//     conversion call by call with the device idle between steps, to show where its time
//     goes, and the same draw with trivial pixel shaders: the least lavapipe takes for it.
// Each prints its target and whether it is met; the exit code is 0 when all are met.
#include <windows.h>

#include "CursorBlend.h"
#include "DX11OutputDuplicator.h"

#include <machine/Displays.h>
#include <machine/Picture.h>

#include <d3dcompiler.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of run, over enough calls to last about a quarter of a second.
template <class Run>
double SecondsPerCall(Run run) {
  run();
  int calls = 1;
  for (;;) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) run();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > 0.25) return seconds / calls;
    calls *= 2;
  }
}

bool Report(const char* what, double ratio, double target) {
  bool met = ratio >= target;
  std::printf("%-58s %8.2f (target >= %.2f) %s\n", what, ratio, target, met ? "met" : "MISSED");
  return met;
}

bool BenchBlend() {
  std::mt19937 random(7);
  std::vector<BYTE> target(1920 * 1080 * 4);
  for (BYTE& b : target) b = static_cast<BYTE>(random());
  bool met = true;
  for (int size : {32, 256}) {
    std::vector<BYTE> cursor(static_cast<size_t>(size * size * 4));
    for (BYTE& b : cursor) b = static_cast<BYTE>(random());
    auto blendAll = [&](void (*blend)(BYTE*, const BYTE*, int)) {
      return [&, blend] {
        for (int row = 0; row < size; ++row)
          blend(target.data() + (100 + row) * 1920 * 4 + 101 * 4, cursor.data() + row * size * 4, size);
      };
    };
    double simd = SecondsPerCall(blendAll(BlendCursorPixels));
    double scalar = SecondsPerCall(blendAll(BlendCursorPixelsScalar));
    std::printf("(a) blend %3d x %-3d: SSE2 %9.2f us, scalar %9.2f us\n", size, size, simd * 1e6, scalar * 1e6);
    char what[80];
    std::snprintf(what, sizeof what, "(a) blend %d x %d, scalar time / SSE2 time", size, size);
    if (size == 256)
      met = Report(what, scalar / simd, 3.0) && met;
    else
      std::printf("%-58s %8.2f\n", what, scalar / simd);
  }
  return met;
}

const uint64_t kMonitor = machine::Displays::kFirstMonitor;
const uint32_t kWidth = 1920, kHeight = 1080;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Run>
double SecondsOf(Run run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FrameTimes {
  double frame = 0;      // median seconds of one new frame: acquisition, copy (and conversion), map
  double companion = 0;  // median seconds of the run that takes turns with it
  double remap = 0;      // median seconds of mapping the finished copy once more
  bool ok = true;
};

// 31 runs of one new frame through the duplicator, each followed by one run of companion;
// the frame is queued outside the time taken, and the first two runs warm up.
template <class Companion>
FrameTimes TimeFrames(DX11OutputDuplicator& duplicator, const machine::Displays& displays,
                      const machine::Picture& picture, Companion companion) {
  FrameTimes times;
  std::vector<double> frames, companions, remaps;
  for (int run = 0; run < 33; ++run) {
    displays.QueueFrame(kMonitor, picture);
    ID3D11Texture2D* copy = NULL;
    DXGI_OUTDUPL_FRAME_INFO info;
    HRESULT hr = S_OK;
    D3D11_MAPPED_SUBRESOURCE mapped;
    double frame = SecondsOf([&] {
      hr = duplicator.AcquireNextFrame(2000, &copy, &info, false, NULL);
      if (hr == S_OK) hr = duplicator.Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped);
      if (hr == S_OK) duplicator.Context()->Unmap(copy, 0);
    });
    double remap = SecondsOf([&] {
      if (hr == S_OK && duplicator.Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped) == S_OK)
        duplicator.Context()->Unmap(copy, 0);
    });
    if (copy) copy->Release();
    if (hr != S_OK) {
      std::printf("acquisition failed: 0x%08X\n", static_cast<unsigned>(hr));
      times.ok = false;
      return times;
    }
    double other = SecondsOf(companion);
    if (run < 2) continue;  // the first runs warm up
    frames.push_back(frame);
    remaps.push_back(remap);
    companions.push_back(other);
  }
  times.frame = Median(frames);
  times.companion = Median(companions);
  times.remap = Median(remaps);
  return times;
}

bool StartDuplicator(DX11OutputDuplicator& duplicator) {
  if (duplicator.Init(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(kMonitor)))) return true;
  std::printf("the duplicator cannot start on this machine\n");
  return false;
}

bool BenchBgraFrame(const machine::Displays& displays) {
  DX11OutputDuplicator duplicator;
  if (!StartDuplicator(duplicator)) return false;
  machine::Picture picture = machine::TestPicture(kWidth, kHeight, machine::kFormatBgra8);
  std::vector<uint8_t> destination(picture.pixels.size(), 1);
  FrameTimes times = TimeFrames(duplicator, displays, picture, [&] {
    std::memcpy(destination.data(), picture.pixels.data(), destination.size());
  });
  std::printf("(b) 1920 x 1080 BGRA, medians of runs in turn: acquire, copy, map %8.2f ms; memcpy %8.2f ms\n",
              times.frame * 1e3, times.companion * 1e3);
  return times.ok && Report("(b) memcpy time / acquisition, copy and map time", times.companion / times.frame, 0.4);
}

// Each FP16 value's byte after the shader's gamma, as the CPU computes it one value at a time.
uint8_t GammaByte(uint16_t half) {
  float value = std::pow(machine::HalfToFloat(half), 1.0f / 2.2f);
  value = std::min(std::max(value, 0.0f), 1.0f);
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// The conversion the pixel shader does, one pixel after another, through a table of every
// FP16 value's byte.
void ConvertOnCpu(const machine::Picture& linear, const std::vector<uint8_t>& table, std::vector<uint8_t>& bgra) {
  for (uint32_t y = 0; y < linear.height; ++y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(linear.Row(y));
    uint8_t* out = bgra.data() + static_cast<size_t>(y) * linear.width * 4;
    for (uint32_t x = 0; x < linear.width; ++x, in += 4, out += 4) {
      out[0] = table[in[2]];
      out[1] = table[in[1]];
      out[2] = table[in[0]];
      out[3] = 255;
    }
  }
}

// Pixel shaders for lavapipe's floor: the same draw doing the least a conversion can do.
const char kSampleOnlyShader[] =
    "Texture2D<float4> inputTex : register(t0);\n"
    "SamplerState samp : register(s0);\n"
    "struct VSOutput { float4 position : SV_Position; float2 texcoord : TEXCOORD; };\n"
    "float4 mainPS(VSOutput input) : SV_Target {\n"
    "    float4 color = inputTex.Sample(samp, input.texcoord);\n"
    "    return float4(color.r, color.g, color.b, 1.0);\n"
    "}\n";
const char kConstantShader[] =
    "struct VSOutput { float4 position : SV_Position; float2 texcoord : TEXCOORD; };\n"
    "float4 mainPS(VSOutput input) : SV_Target { return float4(0.5, 0.25, 0.75, 1.0); }\n";

template <class T>
void SafeRelease(T*& object) {
  if (object) object->Release();
  object = NULL;
}

// Median seconds of each step of the device's conversion, each step starting and ending with
// the device idle: what it has recorded is submitted and its fence waited for.
struct Stages {
  double acquire = 0;  // the duplication's next frame
  double objects = 0;  // the destination, views and sampler made for each frame
  double clear = 0;    // the render target cleared
  double upload = 0;   // recording the draw, which writes the picture into the device's image
  double draw = 0;     // the device running the draw
  double copy = 0;     // the staging copy made and filled
  double map = 0;      // mapping and unmapping the copy
  double fence = 0;    // one wait on an idle device, included in the steps that wait
  bool ok = false;
  double Sum() const { return acquire + objects + clear + upload + draw + copy + map; }
};

// Runs the duplicator's conversion call by call on a device and duplication of its own.
class SteppedConversion {
 public:
  ~SteppedConversion() {
    SafeRelease(fenceFrom_);
    SafeRelease(fenceTo_);
    SafeRelease(vertexShader_);
    SafeRelease(pixelShader_);
    if (duplication_) duplication_->ReleaseFrame();
    SafeRelease(duplication_);
    if (context_) context_->ClearState();
    SafeRelease(context_);
    SafeRelease(device_);
  }

  bool Start(const char* pixelShaderSource) {
    IDXGIFactory1* factory = NULL;
    IDXGIAdapter1* adapter = NULL;
    IDXGIOutput* output = NULL;
    IDXGIOutput1* output1 = NULL;
    bool ok = SUCCEEDED(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory))) &&
              SUCCEEDED(factory->EnumAdapters1(0, &adapter)) && SUCCEEDED(adapter->EnumOutputs(0, &output)) &&
              SUCCEEDED(output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&output1))) &&
              SUCCEEDED(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, NULL, 0, NULL, 0, D3D11_SDK_VERSION,
                                          &device_, NULL, &context_)) &&
              SUCCEEDED(output1->DuplicateOutput(device_, &duplication_));
    SafeRelease(output1);
    SafeRelease(output);
    SafeRelease(adapter);
    SafeRelease(factory);
    return ok && MakeShaders(pixelShaderSource) && MakeFence();
  }

  Stages Time(const machine::Displays& displays, const machine::Picture& picture, int runs) {
    std::vector<Stages> all;
    std::vector<double> fences;
    for (int run = 0; run < runs + 2; ++run) {  // the first two warm up
      displays.QueueFrame(kMonitor, picture);
      Stages stages;
      if (!Step(&stages)) {
        std::printf("a step of the conversion failed\n");
        return Stages();
      }
      fences.push_back(SecondsOf([&] { WaitForDevice(); }));
      if (run >= 2) all.push_back(stages);
    }
    Stages median;
    auto of = [&](double Stages::*field) {
      std::vector<double> values;
      for (const Stages& stages : all) values.push_back(stages.*field);
      median.*field = Median(values);
    };
    for (double Stages::*field : {&Stages::acquire, &Stages::objects, &Stages::clear, &Stages::upload, &Stages::draw,
                                  &Stages::copy, &Stages::map})
      of(field);
    median.fence = Median(fences);
    median.ok = true;
    return median;
  }

 private:
  bool MakeShaders(const char* pixelSource) {
    ID3DBlob* vertexCode = Compile(DX11OutputDuplicator::EmbeddedVertexShaderSource(), "mainVS", "vs_5_0");
    ID3DBlob* pixelCode = Compile(pixelSource, "mainPS", "ps_5_0");
    bool ok = vertexCode && pixelCode &&
              SUCCEEDED(device_->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), NULL,
                                                    &vertexShader_)) &&
              SUCCEEDED(device_->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), NULL,
                                                   &pixelShader_));
    SafeRelease(vertexCode);
    SafeRelease(pixelCode);
    return ok;
  }

  static ID3DBlob* Compile(const char* source, const char* entry, const char* target) {
    ID3DBlob* code = NULL;
    ID3DBlob* errors = NULL;
    D3DCompile(source, std::strlen(source), NULL, NULL, NULL, entry, target, 0, 0, &code, &errors);
    SafeRelease(errors);
    return code;
  }

  // Two one-pixel staging textures: a copy between them joins the recorded work, and mapping
  // the second waits for all of it.
  bool MakeFence() {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    return SUCCEEDED(device_->CreateTexture2D(&desc, NULL, &fenceFrom_)) &&
           SUCCEEDED(device_->CreateTexture2D(&desc, NULL, &fenceTo_));
  }

  void WaitForDevice() {
    context_->CopyResource(fenceTo_, fenceFrom_);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(context_->Map(fenceTo_, 0, D3D11_MAP_READ, 0, &mapped))) context_->Unmap(fenceTo_, 0);
  }

  // One frame, the calls in the duplicator's order.
  bool Step(Stages* stages) {
    ID3D11Texture2D* frame = NULL;
    D3D11_TEXTURE2D_DESC frameDesc{};
    HRESULT hr = E_FAIL;
    stages->acquire = SecondsOf([&] {
      duplication_->ReleaseFrame();
      DXGI_OUTDUPL_FRAME_INFO info;
      IDXGIResource* resource = NULL;
      hr = duplication_->AcquireNextFrame(2000, &info, &resource);
      if (FAILED(hr)) return;
      hr = resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&frame));
      resource->Release();
      if (SUCCEEDED(hr)) frame->GetDesc(&frameDesc);
    });
    if (FAILED(hr)) return false;

    ID3D11Texture2D* dest = NULL;
    ID3D11ShaderResourceView* view = NULL;
    ID3D11RenderTargetView* target = NULL;
    ID3D11SamplerState* sampler = NULL;
    stages->objects = SecondsOf([&] {
      D3D11_TEXTURE2D_DESC destDesc = frameDesc;
      destDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
      destDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
      hr = device_->CreateTexture2D(&destDesc, NULL, &dest);
      D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
      viewDesc.Format = frameDesc.Format;
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      viewDesc.Texture2D.MipLevels = 1;
      if (SUCCEEDED(hr)) hr = device_->CreateShaderResourceView(frame, &viewDesc, &view);
      D3D11_RENDER_TARGET_VIEW_DESC targetDesc{};
      targetDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
      targetDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
      if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(dest, &targetDesc, &target);
      D3D11_SAMPLER_DESC samplerDesc{};
      samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
      samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
      if (SUCCEEDED(hr)) hr = device_->CreateSamplerState(&samplerDesc, &sampler);
    });
    SafeRelease(frame);

    ID3D11Texture2D* copy = NULL;
    if (SUCCEEDED(hr)) {
      stages->clear = SecondsOf([&] {
        context_->OMSetRenderTargets(1, &target, NULL);
        const FLOAT green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        context_->ClearRenderTargetView(target, green);
        WaitForDevice();
      });
      stages->upload = SecondsOf([&] {
        context_->PSSetSamplers(0, 1, &sampler);
        D3D11_VIEWPORT viewport = {0.0f, 0.0f, static_cast<FLOAT>(frameDesc.Width),
                                   static_cast<FLOAT>(frameDesc.Height), 0.0f, 1.0f};
        context_->RSSetViewports(1, &viewport);
        context_->PSSetShaderResources(0, 1, &view);
        context_->VSSetShader(vertexShader_, NULL, 0);
        context_->PSSetShader(pixelShader_, NULL, 0);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->Draw(3, 0);
      });
      stages->draw = SecondsOf([&] { WaitForDevice(); });
      stages->copy = SecondsOf([&] {
        D3D11_TEXTURE2D_DESC copyDesc;
        dest->GetDesc(&copyDesc);
        copyDesc.Usage = D3D11_USAGE_STAGING;
        copyDesc.BindFlags = 0;
        copyDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
        hr = device_->CreateTexture2D(&copyDesc, NULL, &copy);
        if (SUCCEEDED(hr)) context_->CopyResource(copy, dest);
        WaitForDevice();
      });
      stages->map = SecondsOf([&] {
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (SUCCEEDED(hr)) hr = context_->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped);
        if (SUCCEEDED(hr)) context_->Unmap(copy, 0);
      });
    }
    SafeRelease(copy);
    SafeRelease(sampler);
    SafeRelease(target);
    SafeRelease(view);
    SafeRelease(dest);
    return SUCCEEDED(hr);
  }

  ID3D11Device* device_ = NULL;
  ID3D11DeviceContext* context_ = NULL;
  IDXGIOutputDuplication* duplication_ = NULL;
  ID3D11VertexShader* vertexShader_ = NULL;
  ID3D11PixelShader* pixelShader_ = NULL;
  ID3D11Texture2D* fenceFrom_ = NULL;
  ID3D11Texture2D* fenceTo_ = NULL;
};

Stages TimeSteps(const machine::Displays& displays, const machine::Picture& picture, const char* pixelShader) {
  SteppedConversion conversion;
  if (!conversion.Start(pixelShader)) {
    std::printf("the stepped conversion cannot start on this machine\n");
    return Stages();
  }
  return conversion.Time(displays, picture, 15);
}

// Threads of lavapipe's rasterizer in this process; with none it rasterizes on the thread
// that runs the queue's work.
int RasterizerThreads() {
  int count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::FILE* file = std::fopen((task.path() / "comm").c_str(), "r");
    if (!file) continue;
    char name[64] = {};
    if (std::fgets(name, sizeof name, file) && std::strncmp(name, "llvmpipe-", 9) == 0) ++count;
    std::fclose(file);
  }
  return count;
}

int CpusOfAffinity() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

bool BenchFloatFrame(const machine::Displays& displays) {
  displays.SetHighDynamicRange(kMonitor, true);
  machine::Picture linear = machine::TestPicture(kWidth, kHeight, machine::kFormatRgba16Float);
  std::vector<uint8_t> table(65536);
  for (uint32_t half = 0; half < table.size(); ++half) table[half] = GammaByte(static_cast<uint16_t>(half));
  std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4, 1);
  auto cpuLoop = [&] { ConvertOnCpu(linear, table, bgra); };

  FrameTimes times, floor;
  int threads = 0;
  {
    DX11OutputDuplicator duplicator;
    if (!StartDuplicator(duplicator)) return false;
    times = TimeFrames(duplicator, displays, linear, cpuLoop);
    threads = RasterizerThreads();
  }
  {
    DX11OutputDuplicator duplicator;
    duplicator.SetShaderSources(DX11OutputDuplicator::EmbeddedVertexShaderSource(), kSampleOnlyShader);
    if (!StartDuplicator(duplicator)) return false;
    floor = TimeFrames(duplicator, displays, linear, cpuLoop);
  }
  Stages gamma = TimeSteps(displays, linear, DX11OutputDuplicator::EmbeddedPixelShaderSource());
  Stages sampleOnly = TimeSteps(displays, linear, kSampleOnlyShader);
  Stages constant = TimeSteps(displays, linear, kConstantShader);
  if (!times.ok || !floor.ok || !gamma.ok || !sampleOnly.ok || !constant.ok) return false;

  std::printf("(c) 1920 x 1080 FP16, medians of runs in turn: on the device (acquire, convert, copy, map) %8.2f ms; "
              "CPU table loop %8.2f ms\n",
              times.frame * 1e3, times.companion * 1e3);
  std::printf("(c) device steps, each from an idle device to an idle device: acquire %.2f, objects %.2f, clear %.2f, "
              "upload %.2f, draw %.2f, copy %.2f, map %.2f ms; sum %.2f ms (a wait on the idle device: %.2f ms)\n",
              gamma.acquire * 1e3, gamma.objects * 1e3, gamma.clear * 1e3, gamma.upload * 1e3, gamma.draw * 1e3,
              gamma.copy * 1e3, gamma.map * 1e3, gamma.Sum() * 1e3, gamma.fence * 1e3);
  const char* threadsSet = std::getenv("LP_NUM_THREADS");
  std::printf("(c) lavapipe rasterizes on %d threads of its own (0: on its queue's thread), with %d CPUs in the "
              "affinity and LP_NUM_THREADS %s\n",
              threads, CpusOfAffinity(), threadsSet ? threadsSet : "unset");
  std::printf("(c) lavapipe's floor: the same draw with a pixel shader that only samples the frame %.2f ms (the gamma "
              "shader's %.2f ms, a constant colour's %.2f ms); with it on the device %.2f ms in turn with the CPU "
              "loop's %.2f ms\n",
              sampleOnly.draw * 1e3, gamma.draw * 1e3, constant.draw * 1e3, floor.frame * 1e3, floor.companion * 1e3);
  std::printf("%-58s %8.2f\n", "(c) CPU table loop time / device time at lavapipe's floor", floor.companion / floor.frame);
  return Report("(c) CPU table loop time / device time", times.companion / times.frame, 0.5);
}

}  // namespace

int main() {
  // A machine of its own, removed at the end.
  std::string directory = "/tmp/skarvel-bench-" + std::to_string(getpid());
  setenv("HALVETOR_MACHINE", directory.c_str(), 1);
  bool met = BenchBlend();
  {
    machine::Displays displays(directory);
    met = BenchBgraFrame(displays) && met;
    met = BenchFloatFrame(displays) && met;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return met ? 0 : 1;
}
