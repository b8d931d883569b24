/*
 * Records immediate-context work into the GPU device's current command buffer. The set calls only
 * store shared pointers to view, sampler, shader and target cores. Draw turns the stored state
 * into a cached pipeline and a freshly written descriptor set at the moment of drawing. Every
 * recorded use stamps cores with the recording serial, and Map later waits on that serial before
 * the CPU touches staging memory. Copies take one of several paths depending on which sides are
 * staging buffers and on whether a display frame can be read directly.
 */
#include "d3d11/D3D11DeviceContext.h"

#include <algorithm>
#include <cstring>

#include "d3d11/D3D11Device.h"
#include "d3d11/D3D11States.h"
#include "d3d11/D3D11Texture2D.h"

namespace winapi::d3d11 {
namespace {

// Adjacency, patch and undefined topologies map to false, so Draw then records nothing.
bool Topology(D3D11_PRIMITIVE_TOPOLOGY topology, VkPrimitiveTopology* out) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: *out = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: *out = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: *out = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: *out = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: *out = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; return true;
    default: return false;
  }
}

// Copies need the same size and layout and formats of one group.
bool CanCopy(const TextureCore& destination, const TextureCore& source) {
  const D3D11_TEXTURE2D_DESC& d = destination.Desc();
  const D3D11_TEXTURE2D_DESC& s = source.Desc();
  // The two textures must be different objects, and an immutable texture is never a copy target.
  return &destination != &source && d.Width == s.Width && d.Height == s.Height && d.MipLevels == s.MipLevels &&
         d.ArraySize == s.ArraySize && destination.Format()->group == source.Format()->group &&
         d.Usage != D3D11_USAGE_IMMUTABLE;
}

bool AnyMapped(const TextureCore& texture) {
  return std::any_of(texture.mapped.begin(), texture.mapped.end(), [](bool m) { return m; });
}

// Orders all earlier writes before later reads and writes in the same command buffer. The buffer
// copies that follow then see earlier writes to the staging memory.
void HostBarrier(VkCommandBuffer command) {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier,
                       0, nullptr, 0, nullptr);
}

}  // namespace

gpu::GpuDevice& D3D11DeviceContext::Gpu() const { return *device_->Gpu(); }

HRESULT D3D11DeviceContext::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3D11DeviceChild) ||
      IsEqualIID(riid, IID_ID3D11DeviceContext)) {
    *object = static_cast<ID3D11DeviceContext*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The context has no count of its own. AddRef and Release both go to the device.
ULONG D3D11DeviceContext::AddRef() { return device_->AddRef(); }
ULONG D3D11DeviceContext::Release() { return device_->Release(); }

void D3D11DeviceContext::GetDevice(ID3D11Device** ppDevice) {
  if (!ppDevice) return;
  device_->AddRef();
  *ppDevice = device_->AsDevice();
}

void D3D11DeviceContext::PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) {
  // The range is tested by subtraction, so StartSlot + NumViews cannot wrap. An out-of-range call
  // changes nothing.
  if (StartSlot >= D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ||
      NumViews > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT - StartSlot)
    return;
  for (UINT i = 0; i < NumViews; ++i) {
    UINT slot = StartSlot + i;
    // Slots past the context's own table are dropped, even if they lie within the D3D11 range.
    if (slot >= textures_.size()) break;
    D3D11ShaderResourceView* view = ppShaderResourceViews ? D3D11ShaderResourceView::From(ppShaderResourceViews[i]) : nullptr;
    // A null array or a view of another type clears the slot.
    textures_[slot] = view ? view->Core() : nullptr;
  }
}

void D3D11DeviceContext::PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) {
  if (StartSlot >= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT || NumSamplers > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT - StartSlot)
    return;
  for (UINT i = 0; i < NumSamplers; ++i) {
    D3D11SamplerState* sampler = ppSamplers ? D3D11SamplerState::From(ppSamplers[i]) : nullptr;
    samplers_[StartSlot + i] = sampler ? sampler->Core() : nullptr;
  }
}

void D3D11DeviceContext::PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*, UINT) {
  D3D11PixelShader* shader = D3D11PixelShader::From(pPixelShader);
  pixelShader_ = shader ? shader->Core() : nullptr;
}

void D3D11DeviceContext::VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*, UINT) {
  D3D11VertexShader* shader = D3D11VertexShader::From(pVertexShader);
  vertexShader_ = shader ? shader->Core() : nullptr;
}

void D3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) { topology_ = Topology; }

void D3D11DeviceContext::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                            ID3D11DepthStencilView*) {
  // Calls with more views than D3D11 allows are ignored.
  if (NumViews > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) return;
  // Only the first target is drawn into.
  D3D11RenderTargetView* view =
      NumViews && ppRenderTargetViews ? D3D11RenderTargetView::From(ppRenderTargetViews[0]) : nullptr;
  renderTarget_ = view ? view->Core() : nullptr;
}

void D3D11DeviceContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
  if (NumViewports > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE) return;
  // Zero viewports or a null pointer leave no viewport set, which makes Draw record nothing.
  if (NumViewports == 0 || !pViewports) viewport_.reset();
  else viewport_ = pViewports[0];
}

void D3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
  D3D11RenderTargetView* view = D3D11RenderTargetView::From(pRenderTargetView);
  if (!view || !ColorRGBA) return;
  const std::shared_ptr<ViewCore>& target = view->Core();
  VkCommandBuffer command = Gpu().Recording();
  // The image is moved to the transfer layout before the clear. Written then records that the
  // texture has new contents.
  target->texture->Use(command, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkClearColorValue colour;
  // The four floats are copied into the clear value as RGBA.
  std::memcpy(colour.float32, ColorRGBA, sizeof colour.float32);
  vkCmdClearColorImage(command, target->texture->Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                       &target->range);
  target->texture->Written();
  // Stamps the recording serial, so a later Map of a copy of this target waits for the clear.
  target->lastUse = Gpu().RecordingSerial();
}

void D3D11DeviceContext::Draw(UINT VertexCount, UINT StartVertexLocation) {
  VkPrimitiveTopology topology;
  // Without these Direct3D draws nothing visible either.
  if (!vertexShader_ || !renderTarget_ || !viewport_ || !Topology(topology_, &topology) || VertexCount == 0) return;
  // Written as !(x > 0), so a NaN size is refused as well.
  if (!(viewport_->Width > 0.0f) || !(viewport_->Height > 0.0f)) return;
  gpu::GpuDevice& gpu = Gpu();
  // A missing pixel shader uses a default stage, and its id is part of the pipeline key.
  gpu::ShaderStage noPixelShader;
  const gpu::ShaderStage& pixel = pixelShader_ ? pixelShader_->stage : noPixelShader;
  VkPipeline pipeline =
      gpu.Pipeline({vertexShader_->stage.id, pixel.id, renderTarget_->format, topology}, vertexShader_->stage, pixel);
  VkDescriptorSet set = gpu.AllocateDescriptorSet();
  if (!pipeline || !set) return;

  VkCommandBuffer command = gpu.Recording();
  uint64_t serial = gpu.RecordingSerial();
  uint32_t textureMask = vertexShader_->textureMask | (pixelShader_ ? pixelShader_->textureMask : 0);
  uint32_t samplerMask = vertexShader_->samplerMask | (pixelShader_ ? pixelShader_->samplerMask : 0);
  std::vector<VkDescriptorImageInfo> images, samplers;
  // Reserving space up front keeps each pImageInfo pointer into these vectors valid. The loops
  // push exactly kTextureSlots and kSamplerSlots entries.
  images.reserve(gpu::kTextureSlots);
  samplers.reserve(gpu::kSamplerSlots);
  std::vector<VkWriteDescriptorSet> writes;
  // Every binding of the set is written: some drivers read them all when the set is bound.
  for (uint32_t slot = 0; slot < gpu::kTextureSlots; ++slot) {
    // Only slots a shader declares are taken from the bound state. Every other slot gets the dummy
    // view or the default sampler.
    std::shared_ptr<ViewCore> view = textureMask & (1u << slot) ? textures_[slot] : nullptr;
    if (view) {
      view->texture->Use(command, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      view->lastUse = serial;
    }
    images.push_back({VK_NULL_HANDLE, view ? view->view : gpu.DummyView(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = slot;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    write.pImageInfo = &images.back();
    writes.push_back(write);
  }
  for (uint32_t slot = 0; slot < gpu::kSamplerSlots; ++slot) {
    std::shared_ptr<SamplerCore> sampler = samplerMask & (1u << slot) ? samplers_[slot] : nullptr;
    if (sampler) sampler->lastUse = serial;
    samplers.push_back({sampler ? sampler->sampler : gpu.DefaultSampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = gpu::kSamplerBindingBase + slot;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    write.pImageInfo = &samplers.back();
    writes.push_back(write);
  }
  vkUpdateDescriptorSets(gpu.Handle(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);

  // The render target moves to the attachment layout after the texture transitions above, and
  // before the render pass begins.
  renderTarget_->texture->Use(command, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  renderTarget_->lastUse = serial;
  vertexShader_->lastUse = serial;
  if (pixelShader_) pixelShader_->lastUse = serial;

  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = gpu.RenderPass(renderTarget_->format);
  begin.framebuffer = renderTarget_->framebuffer;
  begin.renderArea = {{0, 0}, {renderTarget_->width, renderTarget_->height}};
  vkCmdBeginRenderPass(command, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, gpu.PipelineLayout(), 0, 1, &set, 0, nullptr);
  // Direct3D's y axis points up in clip space: a viewport of negative height turns it over.
  VkViewport viewport{viewport_->TopLeftX, viewport_->TopLeftY + viewport_->Height, viewport_->Width,
                      -viewport_->Height, viewport_->MinDepth, viewport_->MaxDepth};
  vkCmdSetViewport(command, 0, 1, &viewport);
  // The scissor always covers the whole target.
  VkRect2D scissor{{0, 0}, {renderTarget_->width, renderTarget_->height}};
  vkCmdSetScissor(command, 0, 1, &scissor);
  vkCmdDraw(command, VertexCount, 1, StartVertexLocation, 0);
  vkCmdEndRenderPass(command);
  renderTarget_->texture->Written();
}

bool D3D11DeviceContext::CopyFromDisplay(TextureCore& destination, TextureCore& source) {
  // A desktop image not yet on the GPU goes straight from the display into an idle staging
  // texture: one copy instead of an upload and a download.
  if (!source.PendingFrame() || !destination.IsStaging() || destination.SubresourceCount() != 1 ||
      source.SubresourceCount() != 1 || !Gpu().IsComplete(destination.LastUse()))
    return false;
  const Subresource& sub = destination.SubresourceAt(0);
  // The frame is written at the subresource's offset using its row pitch. If ReadInto fails, the
  // normal copy path is used instead.
  if (!source.PendingFrame()->ReadInto(destination.Staging().mapped + sub.offset, sub.pitch)) return false;
  // Flushes the CPU write so the GPU sees it in later copies.
  Gpu().FlushHost(destination.Staging());
  return true;
}

void D3D11DeviceContext::RecordCopy(TextureCore& destination, TextureCore& source) {
  // A non-staging side needs a real image. If one cannot be made, the copy is dropped.
  if ((!source.IsStaging() && !source.EnsureImage()) || (!destination.IsStaging() && !destination.EnsureImage())) return;
  gpu::GpuDevice& gpu = Gpu();
  VkCommandBuffer command = gpu.Recording();
  uint32_t bytes = source.Format()->bytesPerPixel;
  std::vector<VkBufferImageCopy> toBuffer;
  if (source.IsStaging() && destination.IsStaging()) {
    HostBarrier(command);
    // The bytes copied are the smaller of the two buffer sizes.
    VkBufferCopy whole{0, 0, std::min(source.Staging().size, destination.Staging().size)};
    vkCmdCopyBuffer(command, source.Staging().buffer, destination.Staging().buffer, 1, &whole);
  } else if (!source.IsStaging() && !destination.IsStaging()) {
    source.Use(command, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    destination.Use(command, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    std::vector<VkImageCopy> regions;
    for (uint32_t i = 0; i < source.SubresourceCount(); ++i) {
      const Subresource& sub = source.SubresourceAt(i);
      VkImageCopy region{};
      // CanCopy guaranteed the same mips and layers, so each subresource copies onto the same
      // index.
      region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, sub.mip, sub.layer, 1};
      region.extent = {sub.width, sub.height, 1};
      regions.push_back(region);
    }
    vkCmdCopyImage(command, source.Image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.Image(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(regions.size()), regions.data());
    destination.Written();
  } else {
    // The staging side's subresource table gives the buffer offsets and pitches for the copy.
    TextureCore& staging = source.IsStaging() ? source : destination;
    for (uint32_t i = 0; i < staging.SubresourceCount(); ++i) {
      const Subresource& sub = staging.SubresourceAt(i);
      VkBufferImageCopy region{};
      region.bufferOffset = sub.offset;
      // The buffer row length is counted in texels. For example, a pitch of 2560 bytes at 4 bytes
      // per pixel is 640.
      region.bufferRowLength = sub.pitch / bytes;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, sub.mip, sub.layer, 1};
      region.imageExtent = {sub.width, sub.height, 1};
      toBuffer.push_back(region);
    }
    HostBarrier(command);
    if (source.IsStaging()) {
      destination.Use(command, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      vkCmdCopyBufferToImage(command, source.Staging().buffer, destination.Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             static_cast<uint32_t>(toBuffer.size()), toBuffer.data());
      destination.Written();
    } else {
      source.Use(command, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      vkCmdCopyImageToBuffer(command, source.Image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                             destination.Staging().buffer, static_cast<uint32_t>(toBuffer.size()), toBuffer.data());
    }
  }
  // Both sides get the recording serial, which Map and CopyFromDisplay check later.
  source.MarkUsed();
  destination.MarkUsed();
}

void D3D11DeviceContext::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) {
  D3D11Texture2D* destination = D3D11Texture2D::From(pDstResource);
  D3D11Texture2D* source = D3D11Texture2D::From(pSrcResource);
  // Windows ignores a copy it cannot make.
  if (!destination || !source || !CanCopy(*destination->Core(), *source->Core()) ||
      AnyMapped(*destination->Core()) || AnyMapped(*source->Core()))
    return;
  // Both textures must belong to this context's GPU device.
  if (&destination->Core()->Gpu() != &Gpu() || &source->Core()->Gpu() != &Gpu()) return;
  // The direct display read is tried first. If it does not apply, the copy is recorded instead.
  if (CopyFromDisplay(*destination->Core(), *source->Core())) return;
  RecordCopy(*destination->Core(), *source->Core());
}

HRESULT D3D11DeviceContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
  if (pMappedResource) *pMappedResource = {};
  D3D11Texture2D* texture = D3D11Texture2D::From(pResource);
  if (!texture || !pMappedResource) return E_INVALIDARG;
  TextureCore& core = *texture->Core();
  // Only staging textures can be mapped, and a subresource that is already mapped is refused.
  if (!core.IsStaging() || Subresource >= core.SubresourceCount() || core.mapped[Subresource]) return E_INVALIDARG;
  if (MapFlags & ~static_cast<UINT>(D3D11_MAP_FLAG_DO_NOT_WAIT)) return E_INVALIDARG;
  UINT cpu = core.Desc().CPUAccessFlags;
  bool canRead = cpu & D3D11_CPU_ACCESS_READ, canWrite = cpu & D3D11_CPU_ACCESS_WRITE;
  switch (MapType) {
    case D3D11_MAP_READ: if (!canRead) return E_INVALIDARG; break;
    case D3D11_MAP_WRITE: if (!canWrite) return E_INVALIDARG; break;
    case D3D11_MAP_READ_WRITE: if (!canRead || !canWrite) return E_INVALIDARG; break;
    default: return E_INVALIDARG;  // discarding maps are for dynamic resources
  }
  gpu::GpuDevice& gpu = Gpu();
  // If the GPU may still use the memory, DO_NOT_WAIT returns at once. It first submits the buffer
  // if the texture's work is still being recorded, so that the work can finish. Without the flag,
  // the call blocks until the serial completes.
  if (!gpu.IsComplete(core.LastUse())) {
    if (MapFlags & D3D11_MAP_FLAG_DO_NOT_WAIT) {
      if (gpu.IsRecording(core.LastUse())) gpu.Submit();
      return DXGI_ERROR_WAS_STILL_DRAWING;
    }
    gpu.Wait(core.LastUse());
  }
  // Invalidated so the CPU reads what the GPU wrote.
  gpu.InvalidateHost(core.Staging());
  const d3d11::Subresource& sub = core.SubresourceAt(Subresource);
  pMappedResource->pData = core.Staging().mapped + sub.offset;
  pMappedResource->RowPitch = sub.pitch;
  // For example, a pitch of 2560 with a height of 480 gives a depth pitch of 1228800.
  pMappedResource->DepthPitch = sub.pitch * sub.height;
  core.mapped[Subresource] = true;
  return S_OK;
}

void D3D11DeviceContext::Unmap(ID3D11Resource* pResource, UINT Subresource) {
  D3D11Texture2D* texture = D3D11Texture2D::From(pResource);
  if (!texture) return;
  TextureCore& core = *texture->Core();
  // Unmapping something that is not mapped changes nothing.
  if (Subresource >= core.SubresourceCount() || !core.mapped[Subresource]) return;
  core.mapped[Subresource] = false;
  // Flushes the CPU writes so later GPU copies see them.
  Gpu().FlushHost(core.Staging());
}

void D3D11DeviceContext::ClearState() {
  for (auto& texture : textures_) texture.reset();
  for (auto& sampler : samplers_) sampler.reset();
  vertexShader_.reset();
  pixelShader_.reset();
  renderTarget_.reset();
  // With an undefined topology and no viewport, Draw records nothing until both are set again.
  topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  viewport_.reset();
}

// Submits what has been recorded so far.
void D3D11DeviceContext::Flush() { Gpu().Submit(); }

}  // namespace winapi::d3d11
