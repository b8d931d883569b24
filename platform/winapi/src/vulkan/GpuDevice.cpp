/*
 * Owns a Vulkan logical device with one queue and controls how work reaches it: commands are
 * recorded into one current batch, submitted with a fence, and tracked by serial numbers that grow
 * by one per batch. completedSerial_, guarded by lock_, is the mark that every reuse or
 * destruction checks: host buffers and images are pooled with the serial of their last use, and
 * objects passed to Retire or pushed out of the pools wait in retired_ until Poll sees their
 * serial complete. Start builds the shared descriptor and pipeline layouts, a default sampler and
 * a cleared 1x1 texture for unbound slots. Render passes and pipelines are created on demand and
 * cached. Recording, Submit, Poll and the batch lists work without lock_; queue submits take
 * queueLock_.
 */
#include "vulkan/GpuDevice.h"

#include <algorithm>
#include <cstring>

namespace winapi::gpu {
namespace {

// The number of released host buffers, and separately of released images, kept for reuse; the
// oldest one beyond this goes to retired_.
constexpr size_t kSpareBuffers = 4;
// Sets per descriptor pool; each pool holds enough texture and sampler descriptors for that many
// full sets.
constexpr uint32_t kSetsPerPool = 64;

}  // namespace

// Returns null and sets *result when Start fails; the half-built device is then released by its
// destructor when the shared_ptr drops it.
std::shared_ptr<GpuDevice> GpuDevice::Create(const AdapterInfo& adapter, VkResult* result) {
  std::shared_ptr<GpuDevice> device(new GpuDevice(adapter));
  *result = device->Start();
  if (*result != VK_SUCCESS) return nullptr;
  return device;
}

// Creates the device and everything that all pipelines share; on a failure it returns the error
// and leaves the objects already made for the destructor.
VkResult GpuDevice::Start() {
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = adapter_.queueFamily;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo create{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  create.queueCreateInfoCount = 1;
  create.pQueueCreateInfos = &queue;
  VkResult result = vkCreateDevice(adapter_.physical, &create, nullptr, &device_);
  if (result != VK_SUCCESS) {
    // Cleared so that the destructor, which first checks device_, does nothing.
    device_ = VK_NULL_HANDLE;
    return result;
  }
  // Queue 0 of the adapter's family, the only queue requested above.
  vkGetDeviceQueue(device_, adapter_.queueFamily, 0, &queue_);
  vkGetPhysicalDeviceMemoryProperties(adapter_.physical, &memory_);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets Recording reset each batch's command buffer on its own.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = adapter_.queueFamily;
  if ((result = vkCreateCommandPool(device_, &pool, nullptr, &pool_)) != VK_SUCCESS) return result;

  // One layout for every pipeline: textures t0..t15 and samplers s0..s15 of both stages.
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  // Textures take bindings 0 to kTextureSlots-1, and samplers take bindings from
  // kSamplerBindingBase upward.
  for (uint32_t i = 0; i < kTextureSlots; ++i)
    bindings.push_back({i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                        nullptr});
  for (uint32_t i = 0; i < kSamplerSlots; ++i)
    bindings.push_back({kSamplerBindingBase + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1,
                        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
  VkDescriptorSetLayoutCreateInfo setLayout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  setLayout.bindingCount = static_cast<uint32_t>(bindings.size());
  setLayout.pBindings = bindings.data();
  if ((result = vkCreateDescriptorSetLayout(device_, &setLayout, nullptr, &setLayout_)) != VK_SUCCESS) return result;
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &setLayout_;
  if ((result = vkCreatePipelineLayout(device_, &layout, nullptr, &pipelineLayout_)) != VK_SUCCESS) return result;

  // What an unbound sampler slot samples with: the default sampler state of Direct3D 11.
  VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.minLod = 0.0f;
  // No upper clamp, so every mip level can be sampled.
  sampler.maxLod = VK_LOD_CLAMP_NONE;
  sampler.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  if ((result = vkCreateSampler(device_, &sampler, nullptr, &defaultSampler_)) != VK_SUCCESS) return result;

  // What an unbound texture slot reads: one black, transparent texel.
  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {1, 1, 1};
  image.mipLevels = image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Any CreateImage failure is reported as out of device memory.
  if (!CreateImage(image, &dummy_)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = dummy_.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = image.format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if ((result = vkCreateImageView(device_, &view, nullptr, &dummyView_)) != VK_SUCCESS) return result;
  // Runs on its own pool and fence and waits for completion, so the dummy is already in
  // SHADER_READ_ONLY_OPTIMAL before any batch samples it.
  bool cleared = RunOnce([&](VkCommandBuffer command) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = dummy_.image;
    barrier.subresourceRange = view.subresourceRange;
    // UNDEFINED as the old layout discards the image's initial contents, which the clear then
    // replaces.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    // All four channels are zero: RGBA 0, 0, 0, 0.
    VkClearColorValue black{};
    vkCmdClearColorImage(command, dummy_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1,
                         &view.subresourceRange);
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
  });
  // A failed submit or wait is reported as device lost.
  return cleared ? VK_SUCCESS : VK_ERROR_DEVICE_LOST;
}

// Finishes pending work first so that every serial counts as complete, then frees pooled and
// retired objects, then the batches and shared objects, and the device last.
GpuDevice::~GpuDevice() {
  if (!device_) return;
  // A batch still being recorded is submitted so that its fence signals during the idle wait along
  // with the rest.
  if (recording_) Submit();
  vkDeviceWaitIdle(device_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // After the idle wait every batch has finished, so all items in retired_ pass DestroyRetired's
    // serial test.
    completedSerial_ = lastSerial_;
    for (auto& spare : spareBuffers_) {
      vkDestroyBuffer(device_, spare.first.buffer, nullptr);
      vkFreeMemory(device_, spare.first.memory, nullptr);
    }
    spareBuffers_.clear();
    for (auto& spare : spareImages_) {
      vkDestroyImage(device_, spare.image.image, nullptr);
      vkFreeMemory(device_, spare.image.memory, nullptr);
    }
    spareImages_.clear();
    for (auto& pipeline : pipelines_) vkDestroyPipeline(device_, pipeline.second, nullptr);
    for (auto& pass : renderPasses_) vkDestroyRenderPass(device_, pass.second, nullptr);
  }
  // Command buffers are not freed one by one; destroying pool_ releases them.
  DestroyRetired();
  auto destroyBatch = [&](Batch& batch) {
    for (VkDescriptorPool pool : batch.pools) vkDestroyDescriptorPool(device_, pool, nullptr);
    if (batch.fence) vkDestroyFence(device_, batch.fence, nullptr);
  };
  for (auto& batch : inFlight_) destroyBatch(batch);
  for (auto& batch : idle_) destroyBatch(batch);
  destroyBatch(current_);
  vkDestroyImageView(device_, dummyView_, nullptr);
  vkDestroyImage(device_, dummy_.image, nullptr);
  vkFreeMemory(device_, dummy_.memory, nullptr);
  vkDestroySampler(device_, defaultSampler_, nullptr);
  vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
  vkDestroyDescriptorSetLayout(device_, setLayout_, nullptr);
  vkDestroyCommandPool(device_, pool_, nullptr);
  vkDestroyDevice(device_, nullptr);
}

// True only when optimal tiling offers every requested feature bit.
bool GpuDevice::Supports(VkFormat format, VkFormatFeatureFlags features) const {
  VkFormatProperties properties;
  vkGetPhysicalDeviceFormatProperties(adapter_.physical, format, &properties);
  return (properties.optimalTilingFeatures & features) == features;
}

bool GpuDevice::SupportsLinear(VkFormat format, VkFormatFeatureFlags features) const {
  VkFormatProperties properties;
  vkGetPhysicalDeviceFormatProperties(adapter_.physical, format, &properties);
  return (properties.linearTilingFeatures & features) == features;
}

// The first pass requires want|prefer and the second pass only want, so a type with the preferred
// flags wins when one exists. Example: want HOST_VISIBLE, prefer HOST_CACHED, with types 0
// DEVICE_LOCAL, 1 HOST_VISIBLE|COHERENT, 2 HOST_VISIBLE|CACHED; the first pass picks 2, and
// without type 2 the second pass picks 1. typeBits limits the search to the types the resource
// allows.
bool GpuDevice::MemoryType(uint32_t typeBits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer,
                           uint32_t* index, VkMemoryPropertyFlags* got) const {
  for (int pass = 0; pass < 2; ++pass) {
    VkMemoryPropertyFlags needed = pass == 0 ? (want | prefer) : want;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
      VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
      if ((typeBits & (1u << i)) && (flags & needed) == needed) {
        *index = i;
        if (got) *got = flags;
        return true;
      }
    }
  }
  return false;
}

// Reuses a spare buffer of exactly this size whose last use has completed; otherwise it makes a
// transfer source/destination buffer in host-visible memory, bound and mapped for its whole life.
bool GpuDevice::CreateHostBuffer(VkDeviceSize size, HostBuffer* out) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = spareBuffers_.begin(); it != spareBuffers_.end(); ++it) {
      // The serial test keeps a buffer that the GPU may still read or write from being handed out
      // again.
      if (it->first.size == size && it->second <= completedSerial_) {
        *out = it->first;
        spareBuffers_.erase(it);
        return true;
      }
    }
  }
  HostBuffer made;
  made.size = size;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device_, &info, nullptr, &made.buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device_, made.buffer, &needs);
  uint32_t type = 0;
  VkMemoryPropertyFlags flags = 0;
  // Cached memory makes the CPU's reads of mapped textures fast.
  if (!MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                  VK_MEMORY_PROPERTY_HOST_CACHED_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &type, &flags) &&
      !MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, &type,
                  &flags)) {
    vkDestroyBuffer(device_, made.buffer, nullptr);
    return false;
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = type;
  void* mapped = nullptr;
  if (vkAllocateMemory(device_, &allocate, nullptr, &made.memory) != VK_SUCCESS) {
    vkDestroyBuffer(device_, made.buffer, nullptr);
    return false;
  }
  if (vkBindBufferMemory(device_, made.buffer, made.memory, 0) != VK_SUCCESS ||
      vkMapMemory(device_, made.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    vkDestroyBuffer(device_, made.buffer, nullptr);
    vkFreeMemory(device_, made.memory, nullptr);
    return false;
  }
  made.mapped = static_cast<uint8_t*>(mapped);
  // Decides whether FlushHost and InvalidateHost have to act on this buffer.
  made.coherent = flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  *out = made;
  return true;
}

namespace {

// Decides whether a spare image can stand in for a new request; only the fields listed here take
// part in the comparison.
bool SameImage(const VkImageCreateInfo& a, const VkImageCreateInfo& b) {
  return a.flags == b.flags && a.format == b.format && a.extent.width == b.extent.width &&
         a.extent.height == b.extent.height && a.mipLevels == b.mipLevels && a.arrayLayers == b.arrayLayers &&
         a.usage == b.usage && a.tiling == b.tiling && a.samples == b.samples;
}

}  // namespace

// Pools an image for reuse, tagged with the serial of its last use; beyond kSpareBuffers the
// oldest pooled image is retired rather than destroyed at once, because the GPU may still use it.
void GpuDevice::ReleaseImage(const VkImageCreateInfo& info, const GpuImage& image, uint64_t lastUse) {
  if (!image.image) return;
  std::lock_guard<std::mutex> hold(lock_);
  VkImageCreateInfo kept = info;
  // These pointers belong to the caller and could dangle later, so the stored copy drops them.
  kept.pNext = nullptr;
  kept.pQueueFamilyIndices = nullptr;
  spareImages_.push_back({kept, image, lastUse});
  // Example: with four spares already held, a fifth release pushes the front (oldest) entry out to
  // retired_.
  if (spareImages_.size() > kSpareBuffers) {
    SpareImage oldest = spareImages_.front();
    spareImages_.erase(spareImages_.begin());
    retired_.push_back({[oldest](VkDevice device) {
                          vkDestroyImage(device, oldest.image.image, nullptr);
                          vkFreeMemory(device, oldest.image.memory, nullptr);
                        },
                        oldest.lastUse});
  }
}

// Returns a matching spare whose last use has completed; otherwise it creates the image, in mapped
// host-visible coherent memory for linear tiling, or in memory that prefers device-local for
// optimal tiling.
bool GpuDevice::CreateImage(const VkImageCreateInfo& info, GpuImage* out) {
  {
    // A fresh allocation costs the page faults of its first use; a released image does not.
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = spareImages_.begin(); it != spareImages_.end(); ++it) {
      if (SameImage(it->info, info) && it->lastUse <= completedSerial_) {
        *out = it->image;
        spareImages_.erase(it);
        return true;
      }
    }
  }
  GpuImage made;
  // A reused image keeps the layout it was left in; a fresh image starts in info.initialLayout.
  made.layout = info.initialLayout;
  if (vkCreateImage(device_, &info, nullptr, &made.image) != VK_SUCCESS) return false;
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(device_, made.image, &needs);
  bool linear = info.tiling == VK_IMAGE_TILING_LINEAR;
  uint32_t type = 0;
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = needs.size;
  bool found = linear ? MemoryType(needs.memoryTypeBits,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                   VK_MEMORY_PROPERTY_HOST_CACHED_BIT, &type, nullptr)
                      : MemoryType(needs.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type, nullptr);
  allocate.memoryTypeIndex = type;
  void* mapped = nullptr;
  if (!found || vkAllocateMemory(device_, &allocate, nullptr, &made.memory) != VK_SUCCESS) {
    vkDestroyImage(device_, made.image, nullptr);
    return false;
  }
  if (vkBindImageMemory(device_, made.image, made.memory, 0) != VK_SUCCESS ||
      (linear && vkMapMemory(device_, made.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)) {
    vkDestroyImage(device_, made.image, nullptr);
    vkFreeMemory(device_, made.memory, nullptr);
    return false;
  }
  // Stays null for optimal tiling, which is never mapped.
  made.mapped = static_cast<uint8_t*>(mapped);
  *out = made;
  return true;
}

// Pools a host buffer the same way ReleaseImage pools an image, pushing the oldest out to retired_
// beyond kSpareBuffers.
void GpuDevice::ReleaseHostBuffer(const HostBuffer& buffer, uint64_t lastUse) {
  if (!buffer.buffer) return;
  std::lock_guard<std::mutex> hold(lock_);
  spareBuffers_.emplace_back(buffer, lastUse);
  if (spareBuffers_.size() > kSpareBuffers) {
    HostBuffer oldest = spareBuffers_.front().first;
    uint64_t use = spareBuffers_.front().second;
    spareBuffers_.erase(spareBuffers_.begin());
    retired_.push_back({[oldest](VkDevice device) {
                          vkDestroyBuffer(device, oldest.buffer, nullptr);
                          vkFreeMemory(device, oldest.memory, nullptr);
                        },
                        use});
  }
}

// Defers destroy until serial lastUse completes; when it already has, destroy runs at once, after
// lock_ is released.
void GpuDevice::Retire(std::function<void(VkDevice)> destroy, uint64_t lastUse) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (lastUse > completedSerial_) {
      retired_.push_back({std::move(destroy), lastUse});
      return;
    }
  }
  destroy(device_);
}

// Makes CPU writes through mapped visible to the device; it does nothing for coherent memory.
void GpuDevice::FlushHost(const HostBuffer& buffer) const {
  if (buffer.coherent) return;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, buffer.memory, 0, VK_WHOLE_SIZE};
  vkFlushMappedMemoryRanges(device_, 1, &range);
}

// Makes the device's writes visible to CPU reads through mapped; it does nothing for coherent
// memory.
void GpuDevice::InvalidateHost(const HostBuffer& buffer) const {
  if (buffer.coherent) return;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, buffer.memory, 0, VK_WHOLE_SIZE};
  vkInvalidateMappedMemoryRanges(device_, 1, &range);
}

// Takes an idle batch for recording after collecting finished ones. With none idle and three or
// more in flight it blocks on the oldest, which keeps batches in flight to about three; if none is
// idle after that, it makes a new one.
GpuDevice::Batch& GpuDevice::FreeBatch() {
  Poll();
  if (idle_.empty() && inFlight_.size() >= 3) {
    vkWaitForFences(device_, 1, &inFlight_.front().fence, VK_TRUE, UINT64_MAX);
    Poll();
  }
  if (idle_.empty()) {
    Batch batch;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    // Allocated from pool_, whose reset flag lets Recording reset this buffer alone.
    vkAllocateCommandBuffers(device_, &allocate, &batch.command);
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device_, &fence, nullptr, &batch.fence);
    idle_.push_back(batch);
  }
  // current_ holds this batch's handles and pools until Submit moves it into inFlight_.
  current_ = idle_.back();
  idle_.pop_back();
  return current_;
}

// Returns the command buffer being recorded. If none is, it starts a new batch: the batch gets the
// next serial, its descriptor pools and command buffer are reset, and recording begins.
VkCommandBuffer GpuDevice::Recording() {
  if (recording_) return current_.command;
  Batch& batch = FreeBatch();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Each batch gets the next serial, so anything tagged with a serial is done once
    // completedSerial_ reaches that serial.
    batch.serial = ++lastSerial_;
  }
  recordingSerial_ = batch.serial;
  batch.poolInUse = 0;
  // Frees sets from this batch's earlier use at once; its fence has signalled, so the GPU no
  // longer reads them.
  for (VkDescriptorPool pool : batch.pools) vkResetDescriptorPool(device_, pool, 0);
  vkResetCommandBuffer(batch.command, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(batch.command, &begin);
  recording_ = true;
  return batch.command;
}

// Starts recording if needed, so callers can tag resources with the serial of the batch that will
// use them.
uint64_t GpuDevice::RecordingSerial() {
  Recording();
  return recordingSerial_;
}

// Ends the current batch and submits it with its fence, then moves it to inFlight_; current_ is
// cleared, so the next Recording takes another batch.
void GpuDevice::Submit() {
  if (!recording_) return;
  // The host reads what the batch wrote once its fence is signalled.
  VkMemoryBarrier toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  // Covers every write in the batch, so the host can later read it through mapped memory.
  toHost.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(current_.command, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
                       0, nullptr, 0, nullptr);
  vkEndCommandBuffer(current_.command);
  // A reused batch's fence is still signalled from its last run and has to be unsignalled before
  // it is submitted again.
  vkResetFences(device_, 1, &current_.fence);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &current_.command;
  {
    // queueLock_ keeps this submit and RunOnce's submits on the same queue from overlapping.
    std::lock_guard<std::mutex> hold(queueLock_);
    vkQueueSubmit(queue_, 1, &submit, current_.fence);
  }
  inFlight_.push_back(current_);
  current_ = Batch{};
  recording_ = false;
}

// Collects finished batches in submission order and stops at the first fence not yet signalled.
// Each finished batch raises completedSerial_ and goes back to idle_; if any finished, retired
// objects that are now due are destroyed.
void GpuDevice::Poll() {
  bool advanced = false;
  while (!inFlight_.empty() && vkGetFenceStatus(device_, inFlight_.front().fence) == VK_SUCCESS) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // max keeps the mark from ever moving back.
      completedSerial_ = std::max(completedSerial_, inFlight_.front().serial);
    }
    idle_.push_back(inFlight_.front());
    inFlight_.pop_front();
    advanced = true;
  }
  if (advanced) DestroyRetired();
}

// Moves every item whose serial has completed out of retired_ under lock_, then destroys those
// items after the lock is released.
void GpuDevice::DestroyRetired() {
  std::vector<Retired> due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // stable_partition keeps pending items at the front in their order; the completed tail is
    // moved out and then erased.
    auto done = std::stable_partition(retired_.begin(), retired_.end(),
                                      [&](const Retired& item) { return item.lastUse > completedSerial_; });
    due.assign(std::make_move_iterator(done), std::make_move_iterator(retired_.end()));
    retired_.erase(done, retired_.end());
  }
  for (auto& item : due) item.destroy(device_);
}

// Polls first, so the answer includes fences that signalled since the last check.
bool GpuDevice::IsComplete(uint64_t serial) {
  Poll();
  std::lock_guard<std::mutex> hold(lock_);
  return serial <= completedSerial_;
}

// Blocks until serial completes. If IsRecording reports serial as the batch being recorded, that
// batch is submitted first, since otherwise no fence could ever cover it. Each loop waits on the
// oldest fence in flight.
void GpuDevice::Wait(uint64_t serial) {
  if (IsRecording(serial)) Submit();
  for (;;) {
    Poll();
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (serial <= completedSerial_) return;
    }
    // With nothing in flight no fence can raise completedSerial_, so the loop stops instead of
    // spinning.
    if (inFlight_.empty()) return;
    vkWaitForFences(device_, 1, &inFlight_.front().fence, VK_TRUE, UINT64_MAX);
  }
}

// Gets a set with the shared layout from the current batch's pools and adds a pool when all of
// them are used up. Sets stay valid until the batch is recorded again; the result is
// VK_NULL_HANDLE if a new pool cannot be made.
VkDescriptorSet GpuDevice::AllocateDescriptorSet() {
  Recording();
  for (;;) {
    // poolInUse equals pools.size() when the batch has no pools yet or every pool has failed an
    // allocation.
    if (current_.poolInUse == current_.pools.size()) {
      VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSetsPerPool * kTextureSlots},
                                      {VK_DESCRIPTOR_TYPE_SAMPLER, kSetsPerPool * kSamplerSlots}};
      VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
      info.maxSets = kSetsPerPool;
      info.poolSizeCount = 2;
      info.pPoolSizes = sizes;
      VkDescriptorPool pool;
      if (vkCreateDescriptorPool(device_, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
      current_.pools.push_back(pool);
    }
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = current_.pools[current_.poolInUse];
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &setLayout_;
    VkDescriptorSet set;
    if (vkAllocateDescriptorSets(device_, &allocate, &set) == VK_SUCCESS) return set;
    // Any failure from this pool is treated as exhaustion: the loop moves on to the next pool or
    // makes a new one.
    ++current_.poolInUse;
  }
}

// Records one command buffer on a transient pool, submits it with its own fence and waits for it.
// It returns false if any creation, the submit or the wait fails, and it destroys the fence and
// pool before returning.
bool GpuDevice::RunOnce(const std::function<void(VkCommandBuffer)>& record) {
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = adapter_.queueFamily;
  VkCommandPool pool;
  if (vkCreateCommandPool(device_, &poolInfo, nullptr, &pool) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkCommandBuffer command;
  VkFence fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  bool ok = vkAllocateCommandBuffers(device_, &allocate, &command) == VK_SUCCESS &&
            vkCreateFence(device_, &fenceInfo, nullptr, &fence) == VK_SUCCESS;
  if (ok) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command, &begin);
    record(command);
    vkEndCommandBuffer(command);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command;
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      ok = vkQueueSubmit(queue_, 1, &submit, fence) == VK_SUCCESS;
    }
    ok = ok && vkWaitForFences(device_, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
  }
  // fence is still VK_NULL_HANDLE when its creation failed or was never tried; destroying the pool
  // also frees the command buffer.
  if (fence) vkDestroyFence(device_, fence, nullptr);
  vkDestroyCommandPool(device_, pool, nullptr);
  return ok;
}

// Cached per format under lock_. The pass loads and stores the colour attachment and both expects
// and leaves it in COLOR_ATTACHMENT_OPTIMAL, so the target image has to be in that layout when the
// pass begins.
VkRenderPass GpuDevice::RenderPass(VkFormat format) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = renderPasses_.find(format);
  if (found != renderPasses_.end()) return found->second;
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  // LOAD keeps the earlier contents, so draws add to what is already in the target.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (vkCreateRenderPass(device_, &info, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
  renderPasses_[format] = pass;
  return pass;
}

// Looks up a cached pipeline by key. On a miss it builds one without holding lock_, using the
// render pass for key.format, the given shaders, fixed state and a dynamic viewport and scissor.
VkPipeline GpuDevice::Pipeline(const PipelineKey& key, const ShaderStage& vertex, const ShaderStage& pixel) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) return found->second;
  }
  VkRenderPass pass = RenderPass(key.format);
  if (!pass) return VK_NULL_HANDLE;
  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex.module;
  stages[0].pName = vertex.entry;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = pixel.module;
  stages[1].pName = pixel.entry;
  // Left empty, so the pipeline declares no vertex buffers or attributes.
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = key.topology;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  // Direct3D 11's default rasterizer state: solid, back faces culled, clockwise in front,
  // depth clipping on.
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_BACK_BIT;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Blending is off and all four channels are written.
  VkPipelineColorBlendAttachmentState blendAttachment{};
  blendAttachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = 1;
  blend.pAttachments = &blendAttachment;
  // Viewport and scissor are set when recording, so one pipeline serves targets of any size.
  VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamics;
  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // Without a pixel shader only the vertex stage is passed.
  info.stageCount = pixel.module ? 2 : 1;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = pipelineLayout_;
  info.renderPass = pass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  // Another thread may have built the same key in the meantime; the pipeline stored first wins,
  // and this one is destroyed.
  std::lock_guard<std::mutex> hold(lock_);
  auto placed = pipelines_.emplace(key, pipeline);
  if (!placed.second) {
    vkDestroyPipeline(device_, pipeline, nullptr);
    return placed.first->second;
  }
  return pipeline;
}

// Drops every cached pipeline that uses shader id as its vertex or pixel shader and defers each
// destruction until lastUse completes.
void GpuDevice::ForgetShader(uint64_t id, uint64_t lastUse) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = pipelines_.begin(); it != pipelines_.end();) {
    if (it->first.vertexShader == id || it->first.pixelShader == id) {
      VkPipeline pipeline = it->second;
      retired_.push_back({[pipeline](VkDevice device) { vkDestroyPipeline(device, pipeline, nullptr); }, lastUse});
      it = pipelines_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace winapi::gpu
