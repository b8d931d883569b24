#pragma once
// The DXGI formats the Vulkan devices serve, with their Vulkan formats and sizes.
#include <dxgiformat.h>
#include <vulkan/vulkan.h>

#include <cstdint>

namespace winapi::gpu {

struct FormatInfo {
  DXGI_FORMAT dxgi;
  VkFormat vulkan;
  uint32_t bytesPerPixel;
  uint32_t group;  // formats of one group can be copied into each other and viewed as each other
  bool typeless;
};

// nullptr for a format the devices do not serve.
const FormatInfo* FindFormat(DXGI_FORMAT format);

}  // namespace winapi::gpu
