/*
 * Implements the Vulkan side of textures, views, samplers and shaders. TextureCore lays every
 * subresource out in one packed linear layout. It backs staging textures with a host buffer and
 * other textures with a Vulkan image, and for desktop textures it waits until first use to create
 * the image. Use is the entry point when recording: it creates the image if needed, writes any
 * pending display picture into it, then issues a barrier, with the current layout tracked in
 * image_.layout. Destructors hand their Vulkan objects to the GpuDevice together with their
 * last-use value.
 */
#include "d3d11/GpuResources.h"

#include <algorithm>
#include <cstring>

namespace winapi::d3d11 {
namespace {

// Every row pitch is rounded up to this many bytes.
constexpr uint32_t kPitchAlignment = 256;
// Every subresource begins on a multiple of this offset.
constexpr VkDeviceSize kOffsetAlignment = 512;

// Rounds up to a multiple: AlignUp(300, 256) is (555 / 256) * 256 = 512.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The access a layout implies for a barrier's destination; unlisted layouts give 0, and Transition
// always adds MEMORY_READ.
VkAccessFlags AccessFor(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    default: return 0;
  }
}

// The layouts in which Vulkan lets the host read and write a linear image's memory.
bool HostAccessible(VkImageLayout layout) {
  return layout == VK_IMAGE_LAYOUT_PREINITIALIZED || layout == VK_IMAGE_LAYOUT_GENERAL;
}

}  // namespace

TextureCore::TextureCore(std::shared_ptr<gpu::GpuDevice> gpu, const D3D11_TEXTURE2D_DESC& desc,
                         const gpu::FormatInfo* format)
    : gpu_(std::move(gpu)), desc_(desc), format_(format) {
  // Layer-major with mips inner, so the subresource index is layer * MipLevels + mip, as in D3D11.
  // For example, take 100x60 at 4 bytes per pixel with two mips. Mip 0 has pitch 512 at offset 0,
  // and mip 1 is 50x30 with pitch 256 at offset 30720.
  VkDeviceSize offset = 0;
  for (uint32_t layer = 0; layer < desc_.ArraySize; ++layer) {
    for (uint32_t mip = 0; mip < desc_.MipLevels; ++mip) {
      Subresource sub;
      sub.width = std::max(1u, desc_.Width >> mip);
      sub.height = std::max(1u, desc_.Height >> mip);
      sub.pitch = AlignUp(sub.width * format_->bytesPerPixel, kPitchAlignment);
      sub.mip = mip;
      sub.layer = layer;
      sub.offset = offset;
      offset = (offset + static_cast<VkDeviceSize>(sub.pitch) * sub.height + kOffsetAlignment - 1) /
               kOffsetAlignment * kOffsetAlignment;
      subresources_.push_back(sub);
    }
  }
  mapped.assign(subresources_.size(), false);
}

TextureCore::~TextureCore() {
  gpu_->ReleaseHostBuffer(staging_, lastUse_);
  gpu_->ReleaseImage(imageInfo_, image_, lastUse_);
}

HRESULT TextureCore::Allocate(bool deferImage) {
  if (IsStaging()) {
    // Staging textures get only a host buffer reaching to the end of the last subresource, 30720 +
    // 256 * 30 = 38400 bytes in the example above, and no image.
    const Subresource& last = subresources_.back();
    VkDeviceSize size = last.offset + static_cast<VkDeviceSize>(last.pitch) * last.height;
    return gpu_->CreateHostBuffer(size, &staging_) ? S_OK : E_OUTOFMEMORY;
  }
  desktop_ = deferImage;
  if (deferImage) return S_OK;
  return EnsureImage() ? S_OK : E_OUTOFMEMORY;
}

VkImage TextureCore::EnsureImage() {
  if (image_.image || IsStaging()) return image_.image;
  VkImageCreateInfo& info = imageInfo_;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format_->vulkan;
  info.extent = {desc_.Width, desc_.Height, 1};
  info.mipLevels = desc_.MipLevels;
  info.arrayLayers = desc_.ArraySize;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (desc_.BindFlags & D3D11_BIND_SHADER_RESOURCE) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (desc_.BindFlags & D3D11_BIND_RENDER_TARGET) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (format_->typeless) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  if (desc_.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  // A desktop image is written by the CPU once per picture and then sampled or copied.
  VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
  if (info.usage & VK_IMAGE_USAGE_SAMPLED_BIT) needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  if (info.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) needed |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
  // Linear tiling is used only for a desktop texture with one mip and one layer whose format the
  // GPU supports linearly with every needed feature; anything else is optimal.
  bool linear = desktop_ && desc_.MipLevels == 1 && desc_.ArraySize == 1 && gpu_->SupportsLinear(info.format, needed);
  info.tiling = linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
  // PREINITIALIZED keeps host-written data across the first transition; an optimal image has no
  // contents to keep.
  info.initialLayout = linear ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED;
  // A linear image the CPU cannot map is released just like a failed one. image_ goes back to
  // empty and the null handle is returned, so the next call tries again.
  if (!gpu_->CreateImage(info, &image_) || (linear && !image_.mapped)) {
    gpu_->ReleaseImage(info, image_, 0);
    image_ = gpu::GpuImage{};
  }
  return image_.image;
}

HRESULT TextureCore::Upload(const D3D11_SUBRESOURCE_DATA* initial) {
  if (!initial) return S_OK;
  // initial must hold one entry per subresource in index order; a single null pSysMem rejects the
  // call before anything is copied.
  for (uint32_t i = 0; i < subresources_.size(); ++i)
    if (!initial[i].pSysMem) return E_INVALIDARG;
  auto copyRows = [&](uint8_t* base) {
    for (uint32_t i = 0; i < subresources_.size(); ++i) {
      const Subresource& sub = subresources_[i];
      const uint8_t* from = static_cast<const uint8_t*>(initial[i].pSysMem);
      uint32_t row = sub.width * format_->bytesPerPixel;
      // A pitch of 0 is taken as tightly packed rows.
      uint32_t fromPitch = initial[i].SysMemPitch ? initial[i].SysMemPitch : row;
      // Only the row bytes are copied; pitch padding in the destination is left as it was.
      for (uint32_t y = 0; y < sub.height; ++y)
        std::memcpy(base + sub.offset + static_cast<size_t>(y) * sub.pitch, from + static_cast<size_t>(y) * fromPitch,
                    row);
    }
  };
  if (IsStaging()) {
    // Staging data goes straight into the texture's own buffer, flushed so the device sees it.
    copyRows(staging_.mapped);
    gpu_->FlushHost(staging_);
    return S_OK;
  }
  const Subresource& last = subresources_.back();
  gpu::HostBuffer upload;
  if (!gpu_->CreateHostBuffer(last.offset + static_cast<VkDeviceSize>(last.pitch) * last.height, &upload))
    return E_OUTOFMEMORY;
  copyRows(upload.mapped);
  gpu_->FlushHost(upload);
  bool done = gpu_->RunOnce([&](VkCommandBuffer command) {
    Transition(command, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    std::vector<VkBufferImageCopy> regions;
    for (const Subresource& sub : subresources_) {
      VkBufferImageCopy region{};
      region.bufferOffset = sub.offset;
      // Given in texels, not bytes: pitch 512 at 4 bytes per pixel is 128.
      region.bufferRowLength = sub.pitch / format_->bytesPerPixel;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, sub.mip, sub.layer, 1};
      region.imageExtent = {sub.width, sub.height, 1};
      regions.push_back(region);
    }
    vkCmdCopyBufferToImage(command, upload.buffer, image_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(regions.size()), regions.data());
  });
  gpu_->ReleaseHostBuffer(upload, 0);
  return done ? S_OK : E_OUTOFMEMORY;
}

void TextureCore::Transition(VkCommandBuffer command, VkImageLayout layout) {
  // Every use waits for all earlier work: simple, and cheap beside the copies and draws.
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  VkPipelineStageFlags sourceStages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  // Host writes are added as a source only when the image is mapped and in a layout where the CPU
  // may have written it.
  if (image_.mapped && HostAccessible(image_.layout)) {  // the CPU may have written it
    barrier.srcAccessMask |= VK_ACCESS_HOST_WRITE_BIT;
    sourceStages |= VK_PIPELINE_STAGE_HOST_BIT;
  }
  barrier.dstAccessMask = AccessFor(layout) | VK_ACCESS_MEMORY_READ_BIT;
  barrier.oldLayout = image_.layout;
  barrier.newLayout = layout;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image_.image;
  // Always the whole image: every mip and layer moves together.
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, desc_.MipLevels, 0, desc_.ArraySize};
  vkCmdPipelineBarrier(command, sourceStages, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
  // The recorded layout becomes the next barrier's oldLayout, so a layout change made outside
  // Transition would put the two out of step.
  image_.layout = layout;
}

void TextureCore::UploadFrame(VkCommandBuffer command) {
  // Moved out first, so a picture is consumed once even when nothing below reaches the image.
  std::shared_ptr<const machine::FrameSource> frame = std::move(frame_);
  const Subresource& sub = subresources_[0];
  if (image_.mapped && HostAccessible(image_.layout)) {
    // The CPU writes a linear image only in a layout that allows host access; the use's
    // transition then makes the write visible to the GPU. In any other layout the picture
    // goes through a copy on the GPU below.
    VkImageSubresource part{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout;
    // Uses the driver's own offset and row pitch for the linear image, which need not match
    // sub.pitch.
    vkGetImageSubresourceLayout(gpu_->Handle(), image_.image, &part, &layout);
    frame->ReadInto(image_.mapped + layout.offset, static_cast<uint32_t>(layout.rowPitch));
    return;
  }
  gpu::HostBuffer upload;
  // Without a buffer the picture is dropped, since frame_ is already empty.
  if (!gpu_->CreateHostBuffer(static_cast<VkDeviceSize>(sub.pitch) * sub.height, &upload)) return;
  if (frame->ReadInto(upload.mapped, sub.pitch)) {
    gpu_->FlushHost(upload);
    Transition(command, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.bufferRowLength = sub.pitch / format_->bytesPerPixel;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {sub.width, sub.height, 1};
    vkCmdCopyBufferToImage(command, upload.buffer, image_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  }
  // Tagged with the serial being recorded rather than 0, because the copy recorded above still
  // reads this buffer.
  gpu_->ReleaseHostBuffer(upload, gpu_->RecordingSerial());
}

// Order matters: the image must exist before a picture can be written into it, and the picture
// must be in before the transition to the layout the caller will use.
void TextureCore::Use(VkCommandBuffer command, VkImageLayout layout) {
  MarkUsed();
  if (!EnsureImage()) return;
  if (frame_) UploadFrame(command);
  Transition(command, layout);
}

ViewCore::~ViewCore() {
  if (!texture) return;
  // Copied into locals so the callback captures only the handles, not this object.
  VkImageView view_ = view;
  VkFramebuffer framebuffer_ = framebuffer;
  texture->Gpu().Retire(
      [view_, framebuffer_](VkDevice device) {
        if (framebuffer_) vkDestroyFramebuffer(device, framebuffer_, nullptr);
        vkDestroyImageView(device, view_, nullptr);
      },
      lastUse);
}

SamplerCore::~SamplerCore() {
  if (!gpu) return;
  VkSampler sampler_ = sampler;
  gpu->Retire([sampler_](VkDevice device) { vkDestroySampler(device, sampler_, nullptr); }, lastUse);
}

ShaderCore::~ShaderCore() {
  if (!gpu) return;
  // The device forgets the shader's stage by id before its module is handed off for destruction.
  gpu->ForgetShader(stage.id, lastUse);
  VkShaderModule module = stage.module;
  gpu->Retire([module](VkDevice device) { vkDestroyShaderModule(device, module, nullptr); }, lastUse);
}

}  // namespace winapi::d3d11
