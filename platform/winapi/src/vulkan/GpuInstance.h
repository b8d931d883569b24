#pragma once
// The process's Vulkan instance and the devices it finds, in adapter order: the software
// devices first (the machine's default adapter), then the others as Vulkan lists them.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winapi::gpu {

struct AdapterInfo {
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  std::wstring name;
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint32_t revision = 0;
  uint64_t dedicatedMemory = 0;  // device-local heaps of a GPU
  uint64_t sharedMemory = 0;     // host memory the device reaches
  uint32_t luidLow = 0;
  int32_t luidHigh = 0;
  bool software = false;
  uint32_t queueFamily = 0;  // a family with graphics (and so transfer) work
};

class GpuInstance {
 public:
  // Made on first use; nullptr when there is no Vulkan loader or driver.
  static GpuInstance* Get();

  VkInstance Handle() const { return instance_; }
  const std::vector<AdapterInfo>& Adapters() const { return adapters_; }
  bool HasValidation() const { return validation_; }

 private:
  GpuInstance() = default;
  bool Start();

  VkInstance instance_ = VK_NULL_HANDLE;
  std::vector<AdapterInfo> adapters_;
  bool validation_ = false;
};

}  // namespace winapi::gpu
