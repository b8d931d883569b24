/*
 * Creates the process's one Vulkan instance on first request and builds its adapter list from the
 * physical devices. Get runs Start once. Start may turn on the validation layer, then has Describe
 * fill an AdapterInfo for each physical device, dropping any below Vulkan 1.1 or without a
 * graphics queue family. Software devices are listed first and the rest keep Vulkan's order;
 * adapters with no device LUID get one derived from their position.
 */
#include "vulkan/GpuInstance.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace winapi::gpu {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// True only when the loader lists an instance layer of exactly this name; false as well when the
// first enumeration call fails.
bool LayerPresent(const char* name) {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const auto& layer : layers)
    if (std::strcmp(layer.layerName, name) == 0) return true;
  return false;
}

bool Describe(VkPhysicalDevice physical, AdapterInfo* info) {
  VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  properties.pNext = &ids;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  const VkPhysicalDeviceProperties& p = properties.properties;
  if (p.apiVersion < VK_API_VERSION_1_1) return false;

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
  bool found = false;
  // Takes the first family with graphics; setting found ends the loop, so later graphics families
  // are ignored.
  for (uint32_t i = 0; i < familyCount && !found; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      info->queueFamily = i;
      found = true;
    }
  }
  if (!found) return false;

  info->physical = physical;
  // The device name is widened byte by byte. Each char goes through unsigned char first, so bytes
  // above 127 become positive code points rather than negative wchar_t values.
  for (const char* c = p.deviceName; *c; ++c) info->name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  info->vendorId = p.vendorID;
  info->deviceId = p.deviceID;
  // Only the low 8 bits of the driver version become the revision; for example, 0x1234 gives 0x34.
  info->revision = p.driverVersion & 0xff;
  info->software = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;

  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(physical, &memory);
  // Device-local heaps count as dedicated only on a device that is neither a CPU nor an integrated
  // GPU. Every other heap, and any heap on those two device types, adds to shared memory.
  for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    bool local = memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    if (local && !info->software && p.deviceType != VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)
      info->dedicatedMemory += memory.memoryHeaps[i].size;
    else
      info->sharedMemory += memory.memoryHeaps[i].size;
  }
  // The 8-byte LUID is split in memory order: the first 4 bytes go to luidLow and the last 4 to
  // luidHigh.
  if (ids.deviceLUIDValid) {
    std::memcpy(&info->luidLow, ids.deviceLUID, 4);
    std::memcpy(&info->luidHigh, ids.deviceLUID + 4, 4);
  }
  return true;
}

}  // namespace

GpuInstance* GpuInstance::Get() {
  // The language initialises this static only once, even across threads. If Start fails, nullptr
  // is kept for the life of the process with no retry, and an instance that was made is never
  // deleted.
  static GpuInstance* instance = [] {
    auto* made = new GpuInstance();
    if (made->Start()) return made;
    delete made;
    return static_cast<GpuInstance*>(nullptr);
  }();
  return instance;
}

bool GpuInstance::Start() {
  VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  application.pApplicationName = "winapi";
  application.pEngineName = "d3d11";
  application.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo create{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  create.pApplicationInfo = &application;
  // Validation costs much time; it is used when asked for and installed.
  const char* wanted = std::getenv("HALVETOR_VULKAN_VALIDATION");
  // Any non-empty value other than "0" asks for validation. The layer is enabled only when it is
  // installed, so a missing layer cannot make vkCreateInstance fail.
  validation_ = wanted && *wanted && std::strcmp(wanted, "0") != 0 && LayerPresent(kValidationLayer);
  if (validation_) {
    create.enabledLayerCount = 1;
    create.ppEnabledLayerNames = &kValidationLayer;
  }
  if (vkCreateInstance(&create, nullptr, &instance_) != VK_SUCCESS) return false;

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  if (count) vkEnumeratePhysicalDevices(instance_, &count, physicals.data());
  std::vector<AdapterInfo> others;
  for (VkPhysicalDevice physical : physicals) {
    AdapterInfo info;
    if (!Describe(physical, &info)) continue;
    (info.software ? adapters_ : others).push_back(info);
  }
  // Software adapters went straight into adapters_, so appending the others puts them after. In
  // the loop below, an adapter at position 2 with no LUID gets luidLow 0x1002.
  adapters_.insert(adapters_.end(), others.begin(), others.end());
  // Adapters without a LUID of their own get one that is unique in the process.
  for (size_t i = 0; i < adapters_.size(); ++i)
    if (adapters_[i].luidLow == 0 && adapters_[i].luidHigh == 0) adapters_[i].luidLow = 0x1000 + static_cast<uint32_t>(i);
  return true;
}

}  // namespace winapi::gpu
