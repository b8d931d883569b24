// One 1920 x 1080 BGRA frame set into the virtual camera driver (IKsPropertySet property 0,
// the driver's copy into the camera's shared frame buffer), against a plain memcpy of the
// same frame into a shared mapping of a file of the same size in the machine directory, its
// pages touched before timing as the driver's are after its first frame. The two run in
// alternating blocks. Prints how fast the driver takes a frame compared with the memcpy
// (1.0 means as fast; the aim is at least 0.8), the median of the blocks.
#include <windows.h>

#include <dshow.h>
#include <machine/Devices.h>
#include <machine/MachineDirectory.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "RecordingReporter.h"

namespace {

constexpr size_t kFrameBytes = 1920 * 1080 * 4;
constexpr double kTargetRatio = 0.8;
const GUID kCameraSet = {0xCB043957, 0x7B35, 0x456E, {0x9B, 0x61, 0x55, 0x13, 0x93, 0x0F, 0x4D, 0x8E}};

std::vector<uint8_t>& Frame() {
  static std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  return frame;
}

// A machine of its own with camera 101 installed, and its filter's property set.
IKsPropertySet* CameraProperties() {
  static IKsPropertySet* properties = [] {
    std::string directory = std::filesystem::temp_directory_path().string() + "/halvetor-bench-XXXXXX";
    if (!::mkdtemp(&directory[0])) return static_cast<IKsPropertySet*>(nullptr);
    ::setenv(machine::MachineDirectory::kEnvironmentVariable, directory.c_str(), 1);
    machine::Devices devices(directory);
    devices.SetInstallDelay(0);
    std::vector<uint8_t> record = {8, 0, 0, 0, 101, 0, 0, 0};
    for (char c : std::string("VBUS\\VCAM")) record.insert(record.end(), {static_cast<uint8_t>(c), 0});
    record.insert(record.end(), 4, 0);
    HANDLE bus = CreateFileW(L"\\\\?\\ROOT#SYSTEM#0000#{67658761-afcf-424a-8b6b-f218737aea20}", GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    DWORD returned = 0;
    DeviceIoControl(bus, 0x2A4000, record.data(), static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(bus);
    devices.WaitUntilInstalled(5000);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ICreateDevEnum* enumerator = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     reinterpret_cast<void**>(&enumerator));
    IEnumMoniker* monikers = nullptr;
    IMoniker* moniker = nullptr;
    IBaseFilter* filter = nullptr;
    IKsPropertySet* set = nullptr;
    if (enumerator && enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK &&
        monikers->Next(1, &moniker, nullptr) == S_OK &&
        SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
      filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&set));
    return set;
  }();
  return properties;
}

std::vector<uint8_t> PushRecord(int64_t time) {
  std::vector<uint8_t> record(24, 0);
  uint64_t address = reinterpret_cast<uintptr_t>(Frame().data());
  uint32_t length = kFrameBytes;
  for (int i = 0; i < 8; ++i) record[i] = static_cast<uint8_t>(address >> (8 * i));
  for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  for (int i = 0; i < 8; ++i) record[16 + i] = static_cast<uint8_t>(static_cast<uint64_t>(time) >> (8 * i));
  return record;
}

void BM_CameraDriverFrame(benchmark::State& state) {
  IKsPropertySet* properties = CameraProperties();
  if (!properties) {
    state.SkipWithError("no camera");
    return;
  }
  std::vector<uint8_t> record = PushRecord(0);
  for (auto _ : state) {
    if (FAILED(properties->Set(kCameraSet, 0, nullptr, 0, record.data(), 24))) {
      state.SkipWithError("push failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

// A shared mapping of a file beside the camera's frame buffer, its header and frame alike
// in size, with every page touched once.
class WarmMapping {
 public:
  WarmMapping() {
    const char* machine = std::getenv(machine::MachineDirectory::kEnvironmentVariable);
    std::string path = std::string(machine ? machine : "/tmp") + "/bench-frame-XXXXXX";
    int fd = ::mkstemp(&path[0]);
    if (fd < 0) return;
    ::unlink(path.c_str());
    if (::ftruncate(fd, static_cast<off_t>(kMapped)) == 0) {
      void* mapped = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) {
        base_ = static_cast<uint8_t*>(mapped);
        std::memset(base_, 0, kMapped);
      }
    }
    ::close(fd);
  }
  ~WarmMapping() {
    if (base_) ::munmap(base_, kMapped);
  }
  uint8_t* Frame() const { return base_ ? base_ + 128 : nullptr; }

 private:
  static constexpr size_t kMapped = 128 + kFrameBytes;
  uint8_t* base_ = nullptr;
};

void BM_MemcpyIntoSharedMapping(benchmark::State& state) {
  WarmMapping mapping;
  if (!mapping.Frame()) {
    state.SkipWithError("no mapping");
    return;
  }
  for (auto _ : state) {
    std::memcpy(mapping.Frame(), Frame().data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

// memcpy time / driver time from alternating blocks; 0 when either side failed.
double InterleavedRatio(double* driverSeconds, double* copySeconds) {
  IKsPropertySet* properties = CameraProperties();
  WarmMapping mapping;
  if (!properties || !mapping.Frame()) return 0;
  std::vector<uint8_t> record = PushRecord(0);
  bool ok = true;
  InterleavedTimes times = TimeInterleaved(
      [&] { ok = SUCCEEDED(properties->Set(kCameraSet, 0, nullptr, 0, record.data(), 24)) && ok; },
      [&] {
        std::memcpy(mapping.Frame(), Frame().data(), kFrameBytes);
        benchmark::ClobberMemory();
      },
      21, 0.05);
  *driverSeconds = times.first;
  *copySeconds = times.second;
  return ok ? times.ratio : 0;
}

BENCHMARK(BM_CameraDriverFrame);
BENCHMARK(BM_MemcpyIntoSharedMapping);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double driverSeconds = 0;
  double copySeconds = 0;
  const double ratio = InterleavedRatio(&driverSeconds, &copySeconds);
  if (const char* directory = std::getenv(machine::MachineDirectory::kEnvironmentVariable)) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::printf("alternating blocks, medians: driver %.3f ms, memcpy into warm pages %.3f ms per frame\n",
              driverSeconds * 1e3, copySeconds * 1e3);
  const bool met = ratio >= kTargetRatio;
  std::printf("camera driver frame speed / memcpy speed: %.2f (target at least %.2f): %s\n", ratio, kTargetRatio,
              met ? "met" : "MISSED");
  benchmark::Shutdown();
  return met ? 0 : 1;
}
