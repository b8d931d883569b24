/*
 * Declares DXGI. A factory from CreateDXGIFactory1 enumerates adapters by index, each adapter
 * enumerates its outputs by index, and each of these fills a description struct. IDXGIDevice leads
 * from a Direct3D device back to its adapter. IDXGIResource exposes a surface's usage, shared
 * handle and eviction priority. The interfaces derive from IDXGIObject, whose GetParent climbs
 * from an object to the one that made it.
 */
#pragma once
// DXGI: factories, adapters (the machine's Vulkan devices), outputs (its displays) and the
// resource interface of Direct3D surfaces.
#include <windows.h>
#include <unknwn.h>
#include <dxgitype.h>

// A bit mask; for example, SHADER_INPUT | RENDER_TARGET_OUTPUT is 0x30.
typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_USAGE_BACK_BUFFER 0x00000040UL
#define DXGI_USAGE_SHARED 0x00000080UL
#define DXGI_USAGE_READ_ONLY 0x00000100UL
#define DXGI_USAGE_DISCARD_ON_PRESENT 0x00000200UL
#define DXGI_USAGE_UNORDERED_ACCESS 0x00000400UL

#define DXGI_ENUM_MODES_INTERLACED 1UL
#define DXGI_ENUM_MODES_SCALING 2UL

// Priorities rise in equal steps of 0x28000000: 0x28000000, 0x50000000, 0x78000000, 0xa0000000 and
// 0xc8000000. HIGH and MAXIMUM exceed 0x7fffffff, so keep them in a UINT, which is what
// SetEvictionPriority takes. In a signed int they turn negative and compare below MINIMUM.
#define DXGI_RESOURCE_PRIORITY_MINIMUM 0x28000000
#define DXGI_RESOURCE_PRIORITY_LOW 0x50000000
#define DXGI_RESOURCE_PRIORITY_NORMAL 0x78000000
#define DXGI_RESOURCE_PRIORITY_HIGH 0xa0000000
#define DXGI_RESOURCE_PRIORITY_MAXIMUM 0xc8000000

// AdapterLuid identifies the adapter across separate enumerations, whose order can change.
// Description is a wide string and needs conversion for narrow output.
typedef struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

// FORCE_DWORD widens the enum to 32 bits. Test (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) on a
// DXGI_ADAPTER_DESC1 to skip software adapters.
typedef enum DXGI_ADAPTER_FLAG {
  DXGI_ADAPTER_FLAG_NONE = 0,
  DXGI_ADAPTER_FLAG_REMOTE = 1,
  DXGI_ADAPTER_FLAG_SOFTWARE = 2,
  DXGI_ADAPTER_FLAG_FORCE_DWORD = 0xffffffff
} DXGI_ADAPTER_FLAG;

// Has the same fields in the same order as DXGI_ADAPTER_DESC, plus Flags holding DXGI_ADAPTER_FLAG
// bits.
typedef struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
} DXGI_ADAPTER_DESC1;

typedef struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

// Pitch is the signed byte stride between rows of pBits. Step from row to row by Pitch rather than
// by the width times the pixel size.
typedef struct DXGI_MAPPED_RECT {
  INT Pitch;
  BYTE* pBits;
} DXGI_MAPPED_RECT;

extern "C" const IID IID_IDXGIObject;
extern "C" const IID IID_IDXGIDeviceSubObject;
extern "C" const IID IID_IDXGIResource;
extern "C" const IID IID_IDXGIAdapter;
extern "C" const IID IID_IDXGIOutput;
extern "C" const IID IID_IDXGIFactory;
extern "C" const IID IID_IDXGIDevice;
extern "C" const IID IID_IDXGIFactory1;
extern "C" const IID IID_IDXGIAdapter1;

struct IDXGIAdapter;
struct IDXGIOutput;

struct IDXGIObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID Name, UINT DataSize, const void* pData) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID Name, const IUnknown* pUnknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID Name, UINT* pDataSize, void* pData) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) = 0;
};

struct IDXGIDeviceSubObject : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) = 0;
};

struct IDXGIResource : public IDXGIDeviceSubObject {
  virtual HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* pSharedHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUsage(DXGI_USAGE* pUsage) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEvictionPriority(UINT EvictionPriority) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEvictionPriority(UINT* pEvictionPriority) = 0;
};

struct IDXGIOutput : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                                       DXGI_MODE_DESC* pDesc) = 0;
};

struct IDXGIAdapter : public IDXGIObject {
  // Call with Output 0, 1, 2 and so on until the call fails; the first failure marks the end of
  // the list. EnumAdapters works the same way.
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) = 0;
};

struct IDXGIAdapter1 : public IDXGIAdapter {
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) = 0;
};

struct IDXGIDevice : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) = 0;
};

struct IDXGIFactory : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) = 0;
};

struct IDXGIFactory1 : public IDXGIFactory {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) = 0;
  // FALSE means the set of adapters changed after the factory was made, so create a new factory
  // before enumerating again.
  virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;
};

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory);
extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory);
