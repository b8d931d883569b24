// One 1920 x 1080 BGRA frame set into the virtual camera driver (IKsPropertySet property 0,
// the driver's copy into the camera's shared frame buffer), against a plain memcpy of the
// same frame into a shared mapping of the same size. Prints how fast the driver takes a
// frame compared with the memcpy (1.0 means as fast; the aim is at least 0.8).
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

#include "RecordingReporter.h"

namespace {

constexpr size_t kFrameBytes = 1920 * 1080 * 4;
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

void BM_MemcpyIntoSharedMapping(benchmark::State& state) {
  std::string path = std::filesystem::temp_directory_path().string() + "/halvetor-bench-frame-XXXXXX";
  int fd = ::mkstemp(&path[0]);
  ::unlink(path.c_str());
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kFrameBytes + 128)) != 0) {
    state.SkipWithError("no mapping");
    return;
  }
  void* mapped = ::mmap(nullptr, kFrameBytes + 128, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  auto* destination = static_cast<uint8_t*>(mapped) + 128;
  for (auto _ : state) {
    std::memcpy(destination, Frame().data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  ::munmap(mapped, kFrameBytes + 128);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

BENCHMARK(BM_CameraDriverFrame);
BENCHMARK(BM_MemcpyIntoSharedMapping);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const char* directory = std::getenv(machine::MachineDirectory::kEnvironmentVariable)) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  const auto driver = reporter.times.find("BM_CameraDriverFrame");
  const auto plain = reporter.times.find("BM_MemcpyIntoSharedMapping");
  if (driver == reporter.times.end() || plain == reporter.times.end() || driver->second <= 0) {
    std::printf("ratio not measured (run both benchmarks)\n");
    return 0;
  }
  const double ratio = plain->second / driver->second;
  std::printf("camera driver frame speed / memcpy speed: %.2f (target at least 0.80): %s\n", ratio,
              ratio >= 0.8 ? "met" : "MISSED");
  benchmark::Shutdown();
  return 0;
}
