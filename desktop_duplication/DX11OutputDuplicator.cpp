/*
 * Captures frames of one desktop output through DXGI desktop duplication on a D3D11 device and
 * hands out staging copies that the CPU can map. Init finds the adapter and output that show a
 * monitor, creates the device, opens the duplication and compiles the two shaders.
 * AcquireNextFrame then releases the previous frame and acquires the next one. Non-BGRA frames, or
 * all frames while forced, are redrawn into BGRA by a full-viewport draw with the gamma shader,
 * then copied to a staging texture, with the cursor optionally blended into the copy. The
 * duplication keeps the last acquired frame until the next acquire or ReleaseDevice.
 */
#include "DX11OutputDuplicator.h"

#include <d3dcompiler.h>

#include <cstdlib>
#include <cstring>

namespace {

// One triangle over the whole viewport: texture coordinate (0, 0) at its top-left corner and
// (1, 1) at its bottom-right corner.
const char kVertexShaderSource[] =
    "// FullscreenTriangleVS\n"
    "struct VSOutput {\n"
    "    float4 position : SV_Position;\n"
    "    float2 texcoord : TEXCOORD;\n"
    "};\n"
    "\n"
    "VSOutput mainVS(uint vertexId : SV_VertexID) {\n"
    "    const float2 positions[3] = { float2(-1.0, -1.0), float2(-1.0, 3.0), float2(3.0, -1.0) };\n"
    "    const float2 texcoords[3] = { float2(0.0, 1.0), float2(0.0, -1.0), float2(2.0, 1.0) };\n"
    "    VSOutput output;\n"
    "    output.position = float4(positions[vertexId], 0.0, 1.0);\n"
    "    output.texcoord = texcoords[vertexId];\n"
    "    return output;\n"
    "}\n";

// The colour raised to 1/2.2 (close to sRGB), alpha forced to 1.
const char kPixelShaderSource[] =
    "Texture2D<float4> inputTex : register(t0);\n"
    "SamplerState samp : register(s0);\n"
    "\n"
    "struct VSOutput {\n"
    "    float4 position : SV_Position;\n"
    "    float2 texcoord : TEXCOORD;\n"
    "};\n"
    "\n"
    "float4 mainPS(VSOutput input) : SV_Target {\n"
    "    float4 color = inputTex.Sample(samp, input.texcoord);\n"
    "    const float gamma = 1.0 / 2.2;\n"
    "    return float4(pow(color.r, gamma), pow(color.g, gamma), pow(color.b, gamma), 1.0);\n"
    "}\n";

// Writes only to the debugger output.
void Say(const wchar_t* text) { OutputDebugStringW(text); }

template <class T>
void SafeRelease(T*& object) {
  // The pointer is set to NULL after release, so a second call on the same member does nothing,
  // for example the destructor running after a failed Init.
  if (object) {
    object->Release();
    object = NULL;
  }
}

// The byte code of one shader; NULL after writing the compiler's complaint.
ID3DBlob* CompileShader(const char* source, const char* entry, const char* target) {
  ID3DBlob* code = NULL;
  ID3DBlob* errors = NULL;
  HRESULT hr = D3DCompile(source, strlen(source), NULL, NULL, NULL, entry, target, 0, 0, &code, &errors);
  if (FAILED(hr)) {
    Say(L"D3D11 compile shader failed!");
    if (errors) OutputDebugStringA(static_cast<const char*>(errors->GetBufferPointer()));
    // Any byte code is dropped, so a failed compile always returns NULL.
    SafeRelease(code);
  }
  // The error blob is released on success too, where it may hold warnings.
  SafeRelease(errors);
  return code;
}

}  // namespace

// These are the compiled-in sources, which the constructor also installs as the defaults for
// CreateShaders.
const char* DX11OutputDuplicator::EmbeddedVertexShaderSource() { return kVertexShaderSource; }
const char* DX11OutputDuplicator::EmbeddedPixelShaderSource() { return kPixelShaderSource; }

DX11OutputDuplicator::DX11OutputDuplicator()
    : device_(NULL),
      context_(NULL),
      duplication_(NULL),
      cursorPos_(),
      lastCursor_(NULL),
      cursorImage_(NULL),
      hotspotX_(0),
      hotspotY_(0),
      cursorWidth_(0),
      cursorHeight_(0),
      cursorPitch_(0),
      pixelShader_(NULL),
      vertexShader_(NULL),
      forceConvert_(false),
      vertexSource_(kVertexShaderSource),
      pixelSource_(kPixelShaderSource) {
  // outputDesc_ stays zeroed until OpenDuplication fills it, so OutputDesc reads zeros before a
  // successful Init.
  memset(&outputDesc_, 0, sizeof outputDesc_);
}

DX11OutputDuplicator::~DX11OutputDuplicator() {
  // Uses free because BuildCursorImage's buffer is released with free(); NULL is allowed.
  free(cursorImage_);
  SafeRelease(vertexShader_);
  SafeRelease(pixelShader_);
  ReleaseDevice();
}

void DX11OutputDuplicator::ReleaseDevice() {
  if (duplication_) {
    // Any frame still held from the last AcquireNextFrame is released before the duplication
    // itself.
    duplication_->ReleaseFrame();
    SafeRelease(duplication_);
  }
  if (context_) {
    // ClearState unbinds the target, view, sampler and shaders that ConvertFrame left bound, and
    // Flush submits pending work before the context goes.
    context_->ClearState();
    context_->Flush();
    SafeRelease(context_);
  }
  SafeRelease(device_);
}

bool DX11OutputDuplicator::Init(HMONITOR monitor) {
  UINT outputIndex = 0;
  // adapter is NULL when no attached output shows the monitor.
  IDXGIAdapter1* adapter = FindAdapter(monitor, &outputIndex);
  // A given adapter requires D3D_DRIVER_TYPE_UNKNOWN; the NULL/0 pair asks for the default feature
  // levels.
  HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, NULL, 0, NULL, 0, D3D11_SDK_VERSION, &device_,
                                 NULL, &context_);
  if (FAILED(hr)) {
    Say(L"D3D11 create device failed!");
    SafeRelease(adapter);
    ReleaseDevice();
    return false;
  }
  // OpenDuplication consumes the adapter reference whether or not it succeeds. Either failure
  // undoes the shaders and device objects, leaving the members NULL as after construction.
  if (!OpenDuplication(adapter, outputIndex) || !CreateShaders()) {
    SafeRelease(vertexShader_);
    SafeRelease(pixelShader_);
    ReleaseDevice();
    return false;
  }
  return true;
}

// The adapter whose output outputIndex shows the monitor, or NULL.
IDXGIAdapter1* DX11OutputDuplicator::FindAdapter(HMONITOR monitor, UINT* outputIndex) {
  IDXGIFactory2* factory = NULL;
  if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory)))) {
    Say(L"Translate hMonitor to pAdaptor fail: CreateDXGIFactory1 failed");
    return NULL;
  }
  IDXGIAdapter1* found = NULL;
  IDXGIAdapter1* adapter = NULL;
  // EnumAdapters1 fails past the last adapter, which ends the loop; the loop also stops at the
  // first match.
  for (UINT n = 0; !found && SUCCEEDED(factory->EnumAdapters1(n, &adapter)); ++n) {
    Say(L"EnumAdapters1");
    DXGI_ADAPTER_DESC1 adapterDesc;
    if (SUCCEEDED(adapter->GetDesc1(&adapterDesc))) {
      Say(L"giAdapter->GetDesc success");
      Say(L"adapterDesc.DedicatedVideoMemory != 0");
      IDXGIOutput* output = NULL;
      for (UINT m = 0; !found && SUCCEEDED(adapter->EnumOutputs(m, &output)); ++m) {
        Say(L"EnumOutputs");
        DXGI_OUTPUT_DESC desc;
        // Only outputs attached to the desktop count; the first whose monitor handle matches wins,
        // and m is its index within this adapter.
        if (SUCCEEDED(output->GetDesc(&desc)) && desc.AttachedToDesktop && desc.Monitor == monitor) {
          found = adapter;
          *outputIndex = m;
        }
        output->Release();
      }
    }
    // The matching adapter keeps its reference for the caller; every other adapter is released.
    if (!found) adapter->Release();
  }
  factory->Release();
  return found;
}

// Takes the adapter's reference.
bool DX11OutputDuplicator::OpenDuplication(IDXGIAdapter1* adapter, UINT outputIndex) {
  IDXGIOutput* output = NULL;
  // A NULL adapter from FindAdapter becomes E_FAIL here.
  HRESULT hr = adapter ? adapter->EnumOutputs(outputIndex, &output) : E_FAIL;
  SafeRelease(adapter);
  if (FAILED(hr)) {
    Say(L"D3D11 enum output failed!");
    return false;
  }
  // Stores the output's description (device name, desktop coordinates, rotation, monitor) for
  // OutputDesc.
  output->GetDesc(&outputDesc_);
  IDXGIOutput1* output1 = NULL;
  // DuplicateOutput is only on IDXGIOutput1.
  hr = output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&output1));
  output->Release();
  if (FAILED(hr)) {
    Say(L"Get DXGIOutput failed!");
    return false;
  }
  // The duplication is tied to device_, so every frame it gives is a texture of that device.
  hr = output1->DuplicateOutput(device_, &duplication_);
  output1->Release();
  if (FAILED(hr)) {
    Say(L"D3D11 create duplicate output failed!");
    return false;
  }
  return true;
}

bool DX11OutputDuplicator::CreateShaders() {
  // Each Init starts without forced conversion; SetForceConvert can turn it on afterwards.
  forceConvert_ = false;
  ID3DBlob* vertexCode = CompileShader(vertexSource_, "mainVS", "vs_5_0");
  ID3DBlob* pixelCode = CompileShader(pixelSource_, "mainPS", "ps_5_0");
  // Both blobs are released whichever one failed.
  if (!vertexCode || !pixelCode) {
    SafeRelease(vertexCode);
    SafeRelease(pixelCode);
    return false;
  }
  HRESULT vertexResult =
      device_->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), NULL, &vertexShader_);
  HRESULT pixelResult =
      device_->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), NULL, &pixelShader_);
  vertexCode->Release();
  pixelCode->Release();
  // When one shader fails, the other may already exist; Init's failure branch releases both.
  if (FAILED(vertexResult)) {
    Say(L"D3D11 create vertex shader failed!");
    return false;
  }
  if (FAILED(pixelResult)) {
    Say(L"D3D11 create duplicate output failed!");
    return false;
  }
  return true;
}

HRESULT DX11OutputDuplicator::AcquireNextFrame(UINT timeoutMs, ID3D11Texture2D** outCopy,
                                               DXGI_OUTDUPL_FRAME_INFO* frameInfo, bool drawCursor,
                                               const POINT* cursorPos) {
  if (!duplication_) return E_FAIL;
  // Only one frame can be held at a time, so the one kept from the previous call is released
  // first; its result is ignored.
  duplication_->ReleaseFrame();  // there may be none
  DXGI_OUTDUPL_FRAME_INFO info;
  IDXGIResource* resource = NULL;
  HRESULT hr = duplication_->AcquireNextFrame(timeoutMs, &info, &resource);
  if (FAILED(hr)) return hr;
  // frameInfo is written before the later steps, so the caller has it also on kNoNewFrame or a
  // later failure.
  memcpy(frameInfo, &info, sizeof info);
  ID3D11Texture2D* frame = NULL;
  hr = resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&frame));
  resource->Release();
  if (FAILED(hr)) return hr;
  if (info.AccumulatedFrames == 0) {  // only the pointer moved; the frame stays acquired
    frame->Release();
    return kNoNewFrame;
  }

  D3D11_TEXTURE2D_DESC frameDesc;
  frame->GetDesc(&frameDesc);
  // source holds exactly one reference: the frame's own, or the converted texture's after
  // ConvertFrame consumed the frame's.
  ID3D11Texture2D* source = frame;
  // Only 8-bit BGRA frames are copied unchanged; any other format, or every frame while
  // forceConvert_ is set, is redrawn into BGRA first.
  if (forceConvert_ || frameDesc.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
    hr = ConvertFrame(frame, frameDesc, &source);
    if (FAILED(hr)) return hr;
  }
  // On failure CopyToStaging has already released source, so nothing is left to release here.
  hr = CopyToStaging(source, outCopy);
  if (FAILED(hr)) return hr;

  if (drawCursor) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    // A READ_WRITE mapping is possible because CopyToStaging gave the copy CPU read and write
    // access; the cursor is blended into its rows in place.
    hr = context_->Map(*outCopy, 0, D3D11_MAP_READ_WRITE, 0, &mapped);
    if (FAILED(hr)) {
      source->Release();
      Say(L"DX11OutputDuplicator::AcquireNextFrame FAILED to Map pTargetTexture\n");
      return hr;  // the copy stays in *outCopy for the caller to release
    }
    D3D11_TEXTURE2D_DESC copyDesc;
    (*outCopy)->GetDesc(&copyDesc);
    // The blend uses the copy's own width and height with the driver's row pitch, which can exceed
    // width × 4.
    DrawCursorOnMappedFrame(mapped, copyDesc, cursorPos);
    context_->Unmap(*outCopy, 0);
  }
  // Drops the working reference; *outCopy keeps its own reference for the caller.
  source->Release();
  return S_OK;
}

// Draws the frame through the gamma shader into a new BGRA texture; takes the frame's
// reference in every case.
HRESULT DX11OutputDuplicator::ConvertFrame(ID3D11Texture2D* frame, const D3D11_TEXTURE2D_DESC& frameDesc,
                                           ID3D11Texture2D** converted) {
  // Keeps the frame's size and other fields and changes only format, usage and binding, so the
  // texture can be both drawn to and sampled.
  D3D11_TEXTURE2D_DESC destDesc = frameDesc;
  destDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  destDesc.Usage = D3D11_USAGE_DEFAULT;
  destDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  ID3D11Texture2D* dest = NULL;
  HRESULT hr = device_->CreateTexture2D(&destDesc, NULL, &dest);
  if (FAILED(hr)) {
    frame->Release();
    Say(L"DX11OutputDuplicator::AcquireNextFrame FAILED to create destTexture\n");
    return hr;
  }

  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc;
  memset(&viewDesc, 0, sizeof viewDesc);
  // The view reads the frame in its own format, mip 0 only.
  viewDesc.Format = frameDesc.Format;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MostDetailedMip = 0;
  viewDesc.Texture2D.MipLevels = 1;
  ID3D11ShaderResourceView* view = NULL;
  hr = device_->CreateShaderResourceView(frame, &viewDesc, &view);
  // The frame's reference is dropped even when the view failed; from here dest is the only object
  // left to clean up on failure.
  frame->Release();  // the view holds it

  D3D11_RENDER_TARGET_VIEW_DESC targetDesc;
  memset(&targetDesc, 0, sizeof targetDesc);
  targetDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  targetDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  targetDesc.Texture2D.MipSlice = 0;
  ID3D11RenderTargetView* target = NULL;
  // Each creation runs only while hr still succeeds, so the first failure skips the rest and falls
  // through to the shared releases.
  if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(dest, &targetDesc, &target);

  D3D11_SAMPLER_DESC samplerDesc;
  memset(&samplerDesc, 0, sizeof samplerDesc);
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  samplerDesc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  ID3D11SamplerState* sampler = NULL;
  if (SUCCEEDED(hr)) hr = device_->CreateSamplerState(&samplerDesc, &sampler);

  if (SUCCEEDED(hr)) {
    // This state stays bound on the context after the call until ReleaseDevice clears it.
    context_->OMSetRenderTargets(1, &target, NULL);
    const FLOAT green[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // shows wherever nothing is drawn
    context_->ClearRenderTargetView(target, green);
    context_->PSSetSamplers(0, 1, &sampler);
    D3D11_VIEWPORT viewport;
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    // The viewport spans the whole destination, so the one triangle fills every pixel; a 1920 ×
    // 1080 frame gives a 1920 × 1080 viewport.
    viewport.Width = static_cast<FLOAT>(destDesc.Width);
    viewport.Height = static_cast<FLOAT>(destDesc.Height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    context_->RSSetViewports(1, &viewport);
    context_->PSSetShaderResources(0, 1, &view);
    context_->VSSetShader(vertexShader_, NULL, 0);
    context_->PSSetShader(pixelShader_, NULL, 0);
    // No vertex or index buffer is bound: Draw(3, 0) runs the vertex shader for ids 0, 1 and 2,
    // which pick the triangle's corners.
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->Draw(3, 0);
  }
  // Released on success and on failure alike; the context holds its own references to what is
  // still bound.
  SafeRelease(sampler);
  SafeRelease(target);
  SafeRelease(view);
  if (FAILED(hr)) {
    dest->Release();
    return hr;
  }
  *converted = dest;
  return S_OK;
}

// Takes the source's reference on failure.
HRESULT DX11OutputDuplicator::CopyToStaging(ID3D11Texture2D* source, ID3D11Texture2D** outCopy) {
  D3D11_TEXTURE2D_DESC copyDesc;
  source->GetDesc(&copyDesc);
  // Staging usage with CPU read and write and no bind flags gives a texture the CPU can map.
  copyDesc.Usage = D3D11_USAGE_STAGING;
  copyDesc.BindFlags = 0;
  copyDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  // Keeps only the cube-map bit of the source's misc flags and clears every other one.
  copyDesc.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
  ID3D11Texture2D* copy = NULL;
  HRESULT hr = device_->CreateTexture2D(&copyDesc, NULL, &copy);
  if (FAILED(hr)) {
    source->Release();
    Say(L"DX11OutputDuplicator::AcquireNextFrame FAILED to Create pTargetTexture\n");
    return hr;
  }
  *outCopy = copy;
  // CopyResource needs matching size and format, which copyDesc inherits from source; on success
  // the reference to source stays with the caller.
  context_->CopyResource(copy, source);
  return S_OK;
}
