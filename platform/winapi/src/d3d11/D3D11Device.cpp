/*
 * Implements device creation of textures, views, shaders and samplers on top of a Vulkan
 * GpuDevice. Each Create method checks the D3D11 description the way Windows does, then builds a
 * shared core object holding the Vulkan handles, then wraps that core in a COM object. Every core
 * keeps gpu_ alive through a shared_ptr. A null output pointer turns a Create call into a pure
 * validation call that returns S_FALSE. The COM count is shared with the embedded immediate
 * context, so From can find the device through either interface.
 */
#include "d3d11/D3D11Device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d11/D3D11Internal.h"
#include "d3d11/D3D11States.h"
#include "d3d11/D3D11Texture2D.h"
#include "vulkan/SpirvModule.h"

namespace winapi::d3d11 {
namespace {

// Textures may be bound only as shader resources or render targets. GENERATE_MIPS requires both
// bits.
constexpr UINT kTextureBindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
constexpr UINT kKnownMiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_SHARED |
                                 D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_RESOURCE_CLAMP |
                                 D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_GDI_COMPATIBLE |
                                 D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

// Counts halvings of the longer side down to 1, plus one. For example, 640x480 goes 640, 320, …,
// 2, 1, which gives 10 levels.
UINT FullMipCount(UINT width, UINT height) {
  UINT levels = 1;
  for (UINT side = width > height ? width : height; side > 1; side >>= 1) ++levels;
  return levels;
}

// The checks Windows makes of a texture description; fills in a full mip chain for 0.
HRESULT CheckTexture(D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* initial, const gpu::GpuDevice& gpu,
                     const gpu::FormatInfo** format) {
  *format = gpu::FindFormat(d.Format);
  if (!*format) return E_INVALIDARG;
  // Zero sizes and sizes over the D3D11 2D limit are rejected, as are empty or oversized arrays.
  if (d.Width == 0 || d.Height == 0 || d.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      d.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION)
    return E_INVALIDARG;
  if (d.ArraySize == 0 || d.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION) return E_INVALIDARG;
  // Multisampled textures are not accepted at all.
  if (d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0) return E_INVALIDARG;
  UINT fullMips = FullMipCount(d.Width, d.Height);
  // A MipLevels of 0 is replaced with the full chain in the caller's copy of the description. The
  // filled-in value is what the texture core is built with.
  if (d.MipLevels == 0) d.MipLevels = fullMips;
  if (d.MipLevels > fullMips) return E_INVALIDARG;
  if (d.BindFlags & ~kTextureBindFlags) return E_INVALIDARG;
  if (d.CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) return E_INVALIDARG;
  if (d.MiscFlags & ~kKnownMiscFlags) return E_INVALIDARG;
  // A cube needs six square faces per cube. An ArraySize of 12 with equal sides is two cubes,
  // while an ArraySize of 8 fails.
  if ((d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) && (d.ArraySize % 6 != 0 || d.Width != d.Height))
    return E_INVALIDARG;
  if ((d.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) &&
      (d.BindFlags & kTextureBindFlags) != kTextureBindFlags)
    return E_INVALIDARG;
  switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
      if (d.CPUAccessFlags) return E_INVALIDARG;
      break;
    case D3D11_USAGE_IMMUTABLE:
      // An immutable texture can never be written after creation, so it needs initial data and
      // cannot be a render target.
      if (d.CPUAccessFlags || !initial || (d.BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
      break;
    case D3D11_USAGE_STAGING:
      // A staging texture is CPU memory only. It has no bind flags, needs some CPU access, and
      // allows no misc flag except TEXTURECUBE.
      if (d.BindFlags || !d.CPUAccessFlags || (d.MiscFlags & ~D3D11_RESOURCE_MISC_TEXTURECUBE)) return E_INVALIDARG;
      break;
    default:
      // Dynamic textures are not served.
      return E_INVALIDARG;
  }
  // Bind flags are checked against what the Vulkan format actually supports on this device, so a
  // known DXGI format can still be refused here.
  if ((d.BindFlags & D3D11_BIND_RENDER_TARGET) &&
      !gpu.Supports((*format)->vulkan, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
    return E_INVALIDARG;
  if ((d.BindFlags & D3D11_BIND_SHADER_RESOURCE) &&
      !gpu.Supports((*format)->vulkan, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT))
    return E_INVALIDARG;
  return S_OK;
}

// A view format must be the texture's own, or of its group when the texture is typeless.
const gpu::FormatInfo* ViewFormat(DXGI_FORMAT wanted, const TextureCore& texture) {
  // DXGI_FORMAT_UNKNOWN means the texture's own format. A typeless texture then yields no view
  // format, because typeless formats are refused below.
  if (wanted == DXGI_FORMAT_UNKNOWN) wanted = texture.Desc().Format;
  const gpu::FormatInfo* format = gpu::FindFormat(wanted);
  if (!format || format->typeless) return nullptr;
  if (format == texture.Format()) return format;
  // A format other than the texture's own is allowed only when the texture is typeless and both
  // formats share a group.
  return texture.Format()->typeless && format->group == texture.Format()->group ? format : nullptr;
}

// A true argument means the filter bit is set, which selects linear filtering.
VkFilter FilterOf(bool linear) { return linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

bool AddressMode(D3D11_TEXTURE_ADDRESS_MODE mode, VkSamplerAddressMode* out) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: *out = VK_SAMPLER_ADDRESS_MODE_REPEAT; return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR: *out = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT; return true;
    case D3D11_TEXTURE_ADDRESS_CLAMP: *out = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE; return true;
    case D3D11_TEXTURE_ADDRESS_BORDER: *out = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER; return true;
    default: return false;  // mirror-once needs a device extension that is not asked for
  }
}

// Vulkan has three border colours; a custom one takes the nearest of them.
VkBorderColor BorderColour(const FLOAT colour[4]) {
  // Alpha under 0.5 picks transparent black. Otherwise the mean of RGB picks black or white. For
  // example, (0.2, 0.3, 0.4, 1) has a mean of 0.3, which gives opaque black.
  if (colour[3] < 0.5f) return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  float grey = (colour[0] + colour[1] + colour[2]) / 3.0f;
  return grey < 0.5f ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK : VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
}

}  // namespace

// The device takes its own adapter reference here and gives it back in the destructor.
D3D11Device::D3D11Device(std::shared_ptr<gpu::GpuDevice> gpu, IDXGIAdapter* adapter, UINT adapterIndex,
                         D3D_FEATURE_LEVEL level, UINT flags)
    : gpu_(std::move(gpu)), adapter_(adapter), adapterIndex_(adapterIndex), level_(level), flags_(flags) {
  adapter_->AddRef();
}

D3D11Device::~D3D11Device() {
  // Drops the context's shared holds on views, samplers and shaders while the device's members are
  // still whole.
  context_.ClearState();
  adapter_->Release();
}

D3D11Device* D3D11Device::From(IUnknown* object) {
  if (!object) return nullptr;
  // dynamic_cast lets callers pass either the device or its immediate context.
  if (auto* device = dynamic_cast<D3D11Device*>(object)) return device;
  if (auto* context = dynamic_cast<D3D11DeviceContext*>(object)) {
    ID3D11Device* device = nullptr;
    context->GetDevice(&device);
    // GetDevice added a reference. Undoing it at once is sound because the context's count is the
    // device's count, and the caller still holds the object it passed in.
    device->Release();  // the context shares the device's count
    return static_cast<D3D11Device*>(device);
  }
  return nullptr;
}

// Both the D3D11 and DXGI interfaces of the one object are handed out. IDXGIObject is reached
// through the IDXGIDevice base.
HRESULT D3D11Device::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3D11Device)) {
    *object = static_cast<ID3D11Device*>(this);
  } else if (IsEqualIID(riid, IID_IDXGIDevice) || IsEqualIID(riid, IID_IDXGIObject)) {
    *object = static_cast<IDXGIDevice*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG D3D11Device::Release() {
  // The creator's reference is the initial 1. The context's AddRef and Release land here too, so
  // the last release through either interface deletes the whole device.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

void D3D11Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) {
  if (!ppImmediateContext) return;
  // The count is taken on the device itself, because the context has no count of its own.
  AddRef();
  *ppImmediateContext = &context_;
}

HRESULT D3D11Device::GetParent(REFIID riid, void** parent) {
  if (!parent) return E_INVALIDARG;
  // The device's parent is its adapter, so the interface query is passed on to the adapter.
  return adapter_->QueryInterface(riid, parent);
}

HRESULT D3D11Device::GetAdapter(IDXGIAdapter** adapter) {
  if (!adapter) return E_INVALIDARG;
  adapter_->AddRef();
  *adapter = adapter_;
  return S_OK;
}

HRESULT D3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                     ID3D11Texture2D** ppTexture2D) {
  if (ppTexture2D) *ppTexture2D = nullptr;
  if (!pDesc) return E_INVALIDARG;
  // The description is copied because CheckTexture may fill in MipLevels.
  D3D11_TEXTURE2D_DESC desc = *pDesc;
  const gpu::FormatInfo* format = nullptr;
  HRESULT hr = CheckTexture(desc, pInitialData, *gpu_, &format);
  if (FAILED(hr)) return hr;
  // A null output makes this a validation-only call that returns S_FALSE without allocating.
  if (!ppTexture2D) return S_FALSE;
  auto core = std::make_shared<TextureCore>(gpu_, desc, format);
  // Memory is allocated first and then the initial data is uploaded. A failure in either step
  // returns before any COM object exists, and the core is then freed with its shared_ptr.
  if (FAILED(hr = core->Allocate()) || FAILED(hr = core->Upload(pInitialData))) return hr;
  *ppTexture2D = new D3D11Texture2D(this, std::move(core));
  return S_OK;
}

HRESULT D3D11Device::CreateDesktopTexture(const D3D11_TEXTURE2D_DESC& desc,
                                          std::shared_ptr<const machine::FrameSource> frame, ID3D11Texture2D** texture) {
  // The desktop texture gets the same checks as any texture. Because no initial data is passed, an
  // IMMUTABLE description is refused here.
  D3D11_TEXTURE2D_DESC checked = desc;
  const gpu::FormatInfo* format = nullptr;
  HRESULT hr = CheckTexture(checked, nullptr, *gpu_, &format);
  if (FAILED(hr)) return hr;
  auto core = std::make_shared<TextureCore>(gpu_, checked, format);
  // Allocate(true) prepares the core for a frame source instead of uploaded data, and ShowFrame
  // then attaches the display picture.
  if (FAILED(hr = core->Allocate(true))) return hr;
  core->ShowFrame(std::move(frame));
  *texture = new D3D11Texture2D(this, std::move(core));
  return S_OK;
}

HRESULT D3D11Device::CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                              ID3D11ShaderResourceView** ppSRView) {
  if (ppSRView) *ppSRView = nullptr;
  D3D11Texture2D* texture = D3D11Texture2D::From(pResource);
  if (!texture) return E_INVALIDARG;
  const std::shared_ptr<TextureCore>& core = texture->Core();
  const D3D11_TEXTURE2D_DESC& t = core->Desc();
  // Only textures created with the shader-resource bind flag can be viewed this way.
  if (!(t.BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;

  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  if (pDesc) {
    desc = *pDesc;
  } else {
    desc.Format = t.Format;
    desc.ViewDimension = t.ArraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
    // With no description given, the view covers every mip and layer. The array fields are
    // {MostDetailedMip, MipLevels, FirstArraySlice, ArraySize}, and the first two overlap the
    // plain Texture2D fields in the union.
    desc.Texture2DArray = {0, t.MipLevels, 0, t.ArraySize};
  }
  const gpu::FormatInfo* format = ViewFormat(desc.Format, *core);
  if (!format) return E_INVALIDARG;
  // The resolved format is written back, so the stored description never holds UNKNOWN.
  desc.Format = format->dxgi;
  UINT firstMip, mips, firstLayer = 0, layers = 1;
  VkImageViewType type;
  if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D) {
    firstMip = desc.Texture2D.MostDetailedMip;
    mips = desc.Texture2D.MipLevels;
    type = VK_IMAGE_VIEW_TYPE_2D;
  } else if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY) {
    firstMip = desc.Texture2DArray.MostDetailedMip;
    mips = desc.Texture2DArray.MipLevels;
    firstLayer = desc.Texture2DArray.FirstArraySlice;
    layers = desc.Texture2DArray.ArraySize;
    type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  } else {
    return E_INVALIDARG;
  }
  if (firstMip >= t.MipLevels) return E_INVALIDARG;
  // A MipLevels of -1 means all mips from firstMip on. For example, with 10 levels and firstMip 3
  // it becomes 7.
  if (mips == UINT(-1)) mips = t.MipLevels - firstMip;
  if (mips == 0 || mips > t.MipLevels - firstMip) return E_INVALIDARG;
  // The ranges are tested by subtraction, so firstLayer + layers cannot wrap around.
  if (layers == 0 || firstLayer >= t.ArraySize || layers > t.ArraySize - firstLayer) return E_INVALIDARG;
  // The resolved mip count is stored in the description kept with the view.
  if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D) desc.Texture2D.MipLevels = mips;
  else desc.Texture2DArray.MipLevels = mips;
  if (!ppSRView) return S_FALSE;

  auto view = std::make_shared<ViewCore>();
  view->format = format->vulkan;
  view->range = {VK_IMAGE_ASPECT_COLOR_BIT, firstMip, mips, firstLayer, layers};
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  // EnsureImage can create the Vulkan image at this point. A null result is reported as out of
  // memory.
  info.image = core->EnsureImage();
  if (!info.image) return E_OUTOFMEMORY;
  info.viewType = type;
  info.format = format->vulkan;
  info.subresourceRange = view->range;
  if (vkCreateImageView(gpu_->Handle(), &info, nullptr, &view->view) != VK_SUCCESS) return E_OUTOFMEMORY;
  // The view holds the texture core, so the image outlives the texture's COM object for as long as
  // the view exists.
  view->texture = core;
  *ppSRView = new D3D11ShaderResourceView(this, IID_ID3D11ShaderResourceView, pResource, desc, std::move(view));
  return S_OK;
}

HRESULT D3D11Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                            ID3D11RenderTargetView** ppRTView) {
  if (ppRTView) *ppRTView = nullptr;
  D3D11Texture2D* texture = D3D11Texture2D::From(pResource);
  if (!texture) return E_INVALIDARG;
  const std::shared_ptr<TextureCore>& core = texture->Core();
  const D3D11_TEXTURE2D_DESC& t = core->Desc();
  if (!(t.BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;

  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  if (pDesc) {
    desc = *pDesc;
  } else {
    desc.Format = t.Format;
    desc.ViewDimension = t.ArraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
    // The default description covers mip 0 and all layers. The fields are {MipSlice,
    // FirstArraySlice, ArraySize}.
    desc.Texture2DArray = {0, 0, t.ArraySize};
  }
  const gpu::FormatInfo* format = ViewFormat(desc.Format, *core);
  if (!format) return E_INVALIDARG;
  desc.Format = format->dxgi;
  UINT mip, firstLayer = 0, layers = 1;
  if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) {
    mip = desc.Texture2D.MipSlice;
  } else if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
    mip = desc.Texture2DArray.MipSlice;
    firstLayer = desc.Texture2DArray.FirstArraySlice;
    layers = desc.Texture2DArray.ArraySize;
  } else {
    return E_INVALIDARG;
  }
  if (mip >= t.MipLevels) return E_INVALIDARG;
  // An ArraySize of -1 means all layers from FirstArraySlice on, but only when FirstArraySlice is
  // in range.
  if (layers == UINT(-1) && firstLayer < t.ArraySize) layers = t.ArraySize - firstLayer;
  if (layers == 0 || firstLayer >= t.ArraySize || layers > t.ArraySize - firstLayer) return E_INVALIDARG;
  if (!ppRTView) return S_FALSE;

  auto view = std::make_shared<ViewCore>();
  view->format = format->vulkan;
  view->range = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, firstLayer, layers};
  // The target's size is the mip's size, never below 1. For example, a width of 640 at mip 3 is
  // 80, and a width of 5 at mip 3 is 1.
  view->width = std::max(1u, t.Width >> mip);
  view->height = std::max(1u, t.Height >> mip);
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = core->EnsureImage();
  if (!info.image) return E_OUTOFMEMORY;
  // A single-layer view is plain 2D even when the texture is an array.
  info.viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  info.format = format->vulkan;
  info.subresourceRange = view->range;
  if (vkCreateImageView(gpu_->Handle(), &info, nullptr, &view->view) != VK_SUCCESS) return E_OUTOFMEMORY;
  view->texture = core;
  VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  // The framebuffer uses the device's render pass for this format. Draw begins that same pass, so
  // the two must agree on the format.
  framebuffer.renderPass = gpu_->RenderPass(format->vulkan);
  framebuffer.attachmentCount = 1;
  framebuffer.pAttachments = &view->view;
  framebuffer.width = view->width;
  framebuffer.height = view->height;
  framebuffer.layers = 1;
  if (!framebuffer.renderPass ||
      vkCreateFramebuffer(gpu_->Handle(), &framebuffer, nullptr, &view->framebuffer) != VK_SUCCESS)
    return E_OUTOFMEMORY;
  *ppRTView = new D3D11RenderTargetView(this, IID_ID3D11RenderTargetView, pResource, desc, std::move(view));
  return S_OK;
}

HRESULT D3D11Device::CreateShader(const void* code, SIZE_T length, uint32_t executionModel,
                                  std::shared_ptr<ShaderCore>* core) {
  gpu::SpirvModule module;
  // The bytecode must be SPIR-V for the stage the caller asked for.
  if (!gpu::SpirvModule::Parse(code, length, &module) || module.executionModel != executionModel) return E_INVALIDARG;
  auto made = std::make_shared<ShaderCore>();
  for (const auto& binding : module.bindings) {
    // Only textures and samplers of set 0 have slots in the device's pipeline layout.
    if (binding.set != 0) return E_INVALIDARG;
    // Bindings below kTextureSlots set texture bits. Bindings from kSamplerBindingBase set sampler
    // bits, so binding kSamplerBindingBase+2 sets sampler bit 2. Any other binding refuses the
    // shader.
    if (binding.binding < gpu::kTextureSlots) {
      made->textureMask |= 1u << binding.binding;
    } else if (binding.binding >= gpu::kSamplerBindingBase &&
               binding.binding < gpu::kSamplerBindingBase + gpu::kSamplerSlots) {
      made->samplerMask |= 1u << (binding.binding - gpu::kSamplerBindingBase);
    } else {
      return E_INVALIDARG;
    }
  }
  // Validation has succeeded, and a null core means the caller wanted only the check.
  if (!core) return S_FALSE;
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = length;
  info.pCode = static_cast<const uint32_t*>(code);
  std::vector<uint32_t> aligned;
  // Vulkan reads the code as 32-bit words, so bytecode that is not 4-byte aligned is first copied
  // into a vector of words.
  if (reinterpret_cast<uintptr_t>(code) % alignof(uint32_t) != 0) {
    aligned.resize(length / 4);
    std::memcpy(aligned.data(), code, length);
    info.pCode = aligned.data();
  }
  made->gpu = gpu_;
  if (vkCreateShaderModule(gpu_->Handle(), &info, nullptr, &made->stage.module) != VK_SUCCESS) return E_OUTOFMEMORY;
  made->entry = module.entry;
  // The entry pointer points into the core's own string, so the string must not change while the
  // stage is in use.
  made->stage.entry = made->entry.c_str();
  // The id takes part in Draw's pipeline key. It is fresh for each shader, so two cores never
  // share a cached pipeline by accident.
  made->stage.id = gpu_->NewId();
  *core = std::move(made);
  return S_OK;
}

HRESULT D3D11Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                        ID3D11ClassLinkage* pClassLinkage, ID3D11VertexShader** ppVertexShader) {
  if (ppVertexShader) *ppVertexShader = nullptr;
  std::shared_ptr<ShaderCore> core;
  HRESULT hr = CreateShader(pShaderBytecode, BytecodeLength, gpu::SpirvModule::kVertex,
                            ppVertexShader ? &core : nullptr);
  // S_FALSE from a validation-only call is passed straight back, before any object is made.
  if (hr != S_OK) return hr;
  *ppVertexShader = new D3D11VertexShader(this, IID_ID3D11VertexShader, std::move(core));
  return S_OK;
}

HRESULT D3D11Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                       ID3D11ClassLinkage* pClassLinkage, ID3D11PixelShader** ppPixelShader) {
  if (ppPixelShader) *ppPixelShader = nullptr;
  std::shared_ptr<ShaderCore> core;
  HRESULT hr = CreateShader(pShaderBytecode, BytecodeLength, gpu::SpirvModule::kFragment,
                            ppPixelShader ? &core : nullptr);
  if (hr != S_OK) return hr;
  *ppPixelShader = new D3D11PixelShader(this, IID_ID3D11PixelShader, std::move(core));
  return S_OK;
}

HRESULT D3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc, ID3D11SamplerState** ppSamplerState) {
  if (ppSamplerState) *ppSamplerState = nullptr;
  if (!pSamplerDesc) return E_INVALIDARG;
  const D3D11_SAMPLER_DESC& d = *pSamplerDesc;
  UINT filter = d.Filter;
  // The D3D11 filter value packs mip linear as 0x01, mag linear as 0x04 and min linear as 0x10,
  // and anisotropic is 0x55. For example, MIN_MAG_MIP_LINEAR is 0x15, which gives all-linear
  // filtering.
  UINT reduction = filter & 0x180;  // comparison 0x80; minimum and maximum 0x100, 0x180
  UINT base = filter & ~0x180u;
  bool anisotropic = base == 0x55;
  // Once the reduction bits are removed, only the three linear bits or exact anisotropic may
  // remain.
  if (!anisotropic && (base & ~0x15u)) return E_INVALIDARG;
  if (reduction == 0x100 || reduction == 0x180) return E_INVALIDARG;  // min/max filtering is not served
  bool comparison = reduction == 0x80;
  if (d.MaxAnisotropy > D3D11_MAX_MAXANISOTROPY) return E_INVALIDARG;
  if (comparison && (d.ComparisonFunc < D3D11_COMPARISON_NEVER || d.ComparisonFunc > D3D11_COMPARISON_ALWAYS))
    return E_INVALIDARG;
  // The LOD bias is limited to D3D11's range, and NaN values are refused.
  if (std::isnan(d.MipLODBias) || d.MipLODBias < -16.0f || d.MipLODBias > 15.99f || std::isnan(d.MinLOD) ||
      std::isnan(d.MaxLOD))
    return E_INVALIDARG;
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  if (!AddressMode(d.AddressU, &info.addressModeU) || !AddressMode(d.AddressV, &info.addressModeV) ||
      !AddressMode(d.AddressW, &info.addressModeW))
    return E_INVALIDARG;
  // Nothing has been created yet, so a validation-only call can stop here.
  if (!ppSamplerState) return S_FALSE;
  info.magFilter = FilterOf(anisotropic || (base & 0x04));
  info.minFilter = FilterOf(anisotropic || (base & 0x10));
  info.mipmapMode = (anisotropic || (base & 0x01)) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.mipLodBias = d.MipLODBias;
  info.compareEnable = comparison;
  // D3D11 counts its comparison functions from NEVER = 1 and Vulkan counts from NEVER = 0, in the
  // same order, so subtracting one maps them.
  info.compareOp = comparison ? static_cast<VkCompareOp>(d.ComparisonFunc - 1) : VK_COMPARE_OP_NEVER;
  info.minLod = std::max(0.0f, d.MinLOD);
  // The LOD range is clamped to start at 0 and to end no lower than its start. For example, MinLOD
  // -5 and a huge MaxLOD become 0 and VK_LOD_CLAMP_NONE.
  info.maxLod = std::max(info.minLod, std::min(d.MaxLOD, VK_LOD_CLAMP_NONE));
  info.borderColor = BorderColour(d.BorderColor);
  auto core = std::make_shared<SamplerCore>();
  core->gpu = gpu_;
  if (vkCreateSampler(gpu_->Handle(), &info, nullptr, &core->sampler) != VK_SUCCESS) return E_OUTOFMEMORY;
  *ppSamplerState = new D3D11SamplerState(this, d, std::move(core));
  return S_OK;
}

// Returns the device with one added reference, and sets its adapter index when asked. Either the
// device or its context may be passed in.
ID3D11Device* DeviceOf(IUnknown* object, UINT* adapterIndex) {
  D3D11Device* device = D3D11Device::From(object);
  if (!device) return nullptr;
  if (adapterIndex) *adapterIndex = device->AdapterIndex();
  device->AddRef();
  return device->AsDevice();
}

HRESULT CreateDesktopTexture(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc,
                             std::shared_ptr<const machine::FrameSource> frame, ID3D11Texture2D** texture) {
  // Objects that are not this device type are refused, as is a null output.
  D3D11Device* ours = D3D11Device::From(device);
  if (!ours || !texture) return E_INVALIDARG;
  return ours->CreateDesktopTexture(desc, std::move(frame), texture);
}

}  // namespace winapi::d3d11
