#pragma once
// The Vulkan side of Direct3D 11 objects. The context binds these rather than the COM
// objects, so that a binding never keeps a device alive; each one frees its Vulkan objects
// through the device once the work that used them is done.
#include <d3d11.h>
#include <machine/Displays.h>

#include <memory>
#include <string>
#include <vector>

#include "vulkan/GpuDevice.h"
#include "vulkan/GpuFormats.h"

namespace winapi::d3d11 {

struct Subresource {
  VkDeviceSize offset;
  uint32_t pitch;
  uint32_t width, height;
  uint32_t mip, layer;
};

class TextureCore {
 public:
  TextureCore(std::shared_ptr<gpu::GpuDevice> gpu, const D3D11_TEXTURE2D_DESC& desc, const gpu::FormatInfo* format);
  ~TextureCore();
  TextureCore(const TextureCore&) = delete;
  TextureCore& operator=(const TextureCore&) = delete;

  // Allocates the storage; staging textures get a linear host buffer, others an image. The
  // image of a desktop image waits for its first use on the GPU.
  HRESULT Allocate(bool deferImage = false);
  // The image, made now when it was deferred; VK_NULL_HANDLE when it cannot be made.
  VkImage EnsureImage();
  HRESULT Upload(const D3D11_SUBRESOURCE_DATA* initial);

  const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
  const gpu::FormatInfo* Format() const { return format_; }
  gpu::GpuDevice& Gpu() const { return *gpu_; }
  bool IsStaging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
  uint32_t SubresourceCount() const { return static_cast<uint32_t>(subresources_.size()); }
  const Subresource& SubresourceAt(uint32_t index) const { return subresources_[index]; }
  const gpu::HostBuffer& Staging() const { return staging_; }
  VkImage Image() const { return image_.image; }

  // The display's picture waiting for the GPU (desktop images only).
  void ShowFrame(std::shared_ptr<const machine::FrameSource> frame) { frame_ = std::move(frame); }
  const std::shared_ptr<const machine::FrameSource>& PendingFrame() const { return frame_; }

  // Records what the GPU needs before using the image in the layout: the pending picture's
  // upload and the layout change. Marks the texture used by the recording.
  void Use(VkCommandBuffer command, VkImageLayout layout);
  void MarkUsed() { lastUse_ = gpu_->RecordingSerial(); }
  uint64_t LastUse() const { return lastUse_; }
  // The GPU has written the image, so a pending picture is out of date.
  void Written() { frame_.reset(); }

  std::vector<bool> mapped;

 private:
  void UploadFrame(VkCommandBuffer command);
  void Transition(VkCommandBuffer command, VkImageLayout layout);

  std::shared_ptr<gpu::GpuDevice> gpu_;
  D3D11_TEXTURE2D_DESC desc_;
  const gpu::FormatInfo* format_;
  std::vector<Subresource> subresources_;
  gpu::HostBuffer staging_;
  VkImageCreateInfo imageInfo_{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  gpu::GpuImage image_;
  bool desktop_ = false;  // a desktop image: linear, so the CPU writes each picture straight in
  std::shared_ptr<const machine::FrameSource> frame_;
  uint64_t lastUse_ = 0;
};

struct ViewCore {
  ~ViewCore();
  std::shared_ptr<TextureCore> texture;
  VkImageView view = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageSubresourceRange range{};
  VkFramebuffer framebuffer = VK_NULL_HANDLE;  // render target views
  uint32_t width = 0, height = 0;
  uint64_t lastUse = 0;
};

struct SamplerCore {
  ~SamplerCore();
  std::shared_ptr<gpu::GpuDevice> gpu;
  VkSampler sampler = VK_NULL_HANDLE;
  uint64_t lastUse = 0;
};

struct ShaderCore {
  ~ShaderCore();
  std::shared_ptr<gpu::GpuDevice> gpu;
  gpu::ShaderStage stage;
  std::string entry;
  uint32_t textureMask = 0;  // t registers the shader reads
  uint32_t samplerMask = 0;  // s registers
  uint64_t lastUse = 0;
};

}  // namespace winapi::d3d11
