#pragma once
// One Vulkan logical device behind a Direct3D 11 device: memory, the immediate context's
// command recording and submission (serial numbers tell when work is done), deferred
// destruction of what the device may still use, and the caches of render passes, pipelines,
// descriptor layouts and host-visible buffers.
#include "vulkan/GpuInstance.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace winapi::gpu {

constexpr uint32_t kTextureSlots = 16;  // t0..t15 at bindings 0..15
constexpr uint32_t kSamplerSlots = 16;  // s0..s15 at bindings 16..31
constexpr uint32_t kSamplerBindingBase = 16;

// A persistently mapped buffer in host-visible, preferably host-cached memory.
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  uint8_t* mapped = nullptr;
  bool coherent = true;
};

// An image with its memory; linear images live in mapped host-visible memory.
struct GpuImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // as the last recorded use left it
};

struct PipelineKey {
  uint64_t vertexShader, pixelShader;
  VkFormat format;
  VkPrimitiveTopology topology;
  bool operator<(const PipelineKey& o) const {
    return std::tie(vertexShader, pixelShader, format, topology) <
           std::tie(o.vertexShader, o.pixelShader, o.format, o.topology);
  }
};

struct ShaderStage {
  uint64_t id = 0;
  VkShaderModule module = VK_NULL_HANDLE;
  const char* entry = "main";
};

class GpuDevice {
 public:
  // nullptr with the Vulkan result when the device cannot be made.
  static std::shared_ptr<GpuDevice> Create(const AdapterInfo& adapter, VkResult* result);
  ~GpuDevice();
  GpuDevice(const GpuDevice&) = delete;
  GpuDevice& operator=(const GpuDevice&) = delete;

  VkDevice Handle() const { return device_; }
  const AdapterInfo& Adapter() const { return adapter_; }
  bool Supports(VkFormat format, VkFormatFeatureFlags features) const;
  bool SupportsLinear(VkFormat format, VkFormatFeatureFlags features) const;

  // Memory. Host buffers of a size seen before come from a small cache of released ones.
  bool CreateHostBuffer(VkDeviceSize size, HostBuffer* out);
  // Images, too, come from a small cache of released ones of the same description.
  bool CreateImage(const VkImageCreateInfo& info, GpuImage* image);
  void ReleaseImage(const VkImageCreateInfo& info, const GpuImage& image, uint64_t lastUse);
  // Frees once the work up to lastUse is done; host buffers go back to the cache.
  void ReleaseHostBuffer(const HostBuffer& buffer, uint64_t lastUse);
  void Retire(std::function<void(VkDevice)> destroy, uint64_t lastUse);
  // Makes host writes visible to the device, or device writes visible to the host.
  void FlushHost(const HostBuffer& buffer) const;
  void InvalidateHost(const HostBuffer& buffer) const;

  // The immediate context's recording: begun on first use, numbered by a serial.
  VkCommandBuffer Recording();
  uint64_t RecordingSerial();
  bool IsRecording(uint64_t serial) const { return recording_ && serial == recordingSerial_; }
  void Submit();
  bool IsComplete(uint64_t serial);
  // Submits when needed and waits until the work of serial is done.
  void Wait(uint64_t serial);
  VkDescriptorSet AllocateDescriptorSet();
  // Runs one command buffer of its own and waits for it (resource creation on any thread).
  bool RunOnce(const std::function<void(VkCommandBuffer)>& record);

  // Caches.
  VkRenderPass RenderPass(VkFormat format);
  VkPipeline Pipeline(const PipelineKey& key, const ShaderStage& vertex, const ShaderStage& pixel);
  void ForgetShader(uint64_t id, uint64_t lastUse);
  VkPipelineLayout PipelineLayout() const { return pipelineLayout_; }
  VkSampler DefaultSampler() const { return defaultSampler_; }
  VkImageView DummyView() const { return dummyView_; }
  uint64_t NewId() { return ++ids_; }

 private:
  explicit GpuDevice(const AdapterInfo& adapter) : adapter_(adapter) {}
  VkResult Start();
  bool MemoryType(uint32_t typeBits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer, uint32_t* index,
                  VkMemoryPropertyFlags* got) const;
  void Poll();
  void DestroyRetired();
  struct Batch;
  Batch& FreeBatch();

  struct Batch {
    VkCommandBuffer command = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> pools;
    size_t poolInUse = 0;
    uint64_t serial = 0;
  };
  struct Retired {
    std::function<void(VkDevice)> destroy;
    uint64_t lastUse;
  };

  AdapterInfo adapter_;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  std::mutex queueLock_;

  // Context thread only.
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::deque<Batch> inFlight_;
  std::vector<Batch> idle_;
  Batch current_;
  bool recording_ = false;
  uint64_t recordingSerial_ = 0;

  std::mutex lock_;  // everything below
  uint64_t lastSerial_ = 0;
  uint64_t completedSerial_ = 0;
  std::vector<Retired> retired_;
  std::vector<std::pair<HostBuffer, uint64_t>> spareBuffers_;
  struct SpareImage {
    VkImageCreateInfo info;
    GpuImage image;
    uint64_t lastUse;
  };
  std::vector<SpareImage> spareImages_;
  std::map<VkFormat, VkRenderPass> renderPasses_;
  std::map<PipelineKey, VkPipeline> pipelines_;
  std::atomic<uint64_t> ids_{0};

  VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
  VkSampler defaultSampler_ = VK_NULL_HANDLE;
  GpuImage dummy_;
  VkImageView dummyView_ = VK_NULL_HANDLE;
};

}  // namespace winapi::gpu
