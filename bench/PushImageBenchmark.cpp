// 1920 x 1080 BGRA frames pushed through Morvane.dll's PushImage into the simulated camera
// driver, against a plain memcpy of the same frame into the same destination (the camera's
// frame buffer, mapped as the driver maps it). Prints both frame rates and their ratio; the
// target is PushImage at no less than 0.8 of the memcpy rate.
#include <windows.h>

#include <machine/Devices.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint32_t kWidth = 1920;
const uint32_t kHeight = 1080;
const uint32_t kFrameBytes = kWidth * kHeight * 4;
const int kFramesPerBlock = 200;
const int kBlocks = 7;
const double kTarget = 0.8;

typedef int (*InitFunction)(int);
typedef int (*FreeFunction)();
typedef int (*ActivateFunction)(int, int, const char*, void*, void*);
typedef int (*DeactivateFunction)(int, int);
typedef int (*PushImageFunction)(int, const void*, uint32_t, int64_t);

template <class Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The camera's frame buffer file, wherever the machine keeps it.
std::string FindFrameBuffer(const std::string& machineDirectory, uint32_t serial) {
  std::string wanted = std::to_string(serial) + ".frame";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machineDirectory))
    if (entry.is_regular_file() && entry.path().filename() == wanted) return entry.path().string();
  return std::string();
}

template <class Body>
double FramesPerSecond(Body body) {
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kFramesPerBlock; ++i) body(i);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
  return kFramesPerBlock / elapsed.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char directory[] = "/tmp/halvetor-pushimage-XXXXXX";
  if (!mkdtemp(directory)) return 1;
  setenv("HALVETOR_MACHINE", directory, 1);
  machine::Devices devices(directory);
  devices.SetInstallDelay(20);

  HMODULE morvane = LoadLibraryW(L"Morvane.dll");
  if (!morvane) {
    std::fprintf(stderr, "Morvane.dll not found\n");
    return 1;
  }
  auto init = Export<InitFunction>(morvane, "Init");
  auto freeLibrary = Export<FreeFunction>(morvane, "Free");
  auto activate = Export<ActivateFunction>(morvane, "ActivateDevice");
  auto deactivate = Export<DeactivateFunction>(morvane, "DeactivateDevice");
  auto pushImage = Export<PushImageFunction>(morvane, "PushImage");
  init(101);
  int activated = activate(1, 0, "Benchmark Cam", nullptr, nullptr);
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
  if (activated <= 0 || pushImage(0, frame.data(), kFrameBytes, 0) != 1) {
    std::fprintf(stderr, "the camera could not be activated (%d)\n", activated);
    return 1;
  }

  // The same pages the driver copies into, mapped once like the driver's own mapping.
  std::string bufferPath = FindFrameBuffer(directory, 101);
  int fd = open(bufferPath.c_str(), O_RDWR);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < kFrameBytes) {
    std::fprintf(stderr, "the camera's frame buffer was not found\n");
    return 1;
  }
  size_t mappedBytes = static_cast<size_t>(info.st_size);
  void* mapped = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return 1;
  uint8_t* destination = static_cast<uint8_t*>(mapped) + (mappedBytes - kFrameBytes);

  // Alternating blocks, so that both see the same state of the machine.
  std::vector<double> pushRates, copyRates;
  for (int block = 0; block < kBlocks; ++block) {
    pushRates.push_back(FramesPerSecond([&](int i) { pushImage(0, frame.data(), kFrameBytes, i); }));
    copyRates.push_back(FramesPerSecond([&](int i) {
      frame[0] = static_cast<uint8_t>(i);
      std::memcpy(destination, frame.data(), kFrameBytes);
    }));
  }
  munmap(mapped, mappedBytes);
  deactivate(1, 0);
  freeLibrary();
  FreeLibrary(morvane);
  std::filesystem::remove_all(directory);

  double push = Median(pushRates);
  double copy = Median(copyRates);
  double ratio = push / copy;
  std::printf("PushImage 1920x1080 BGRA: %.1f frames/s (%.2f GB/s)\n", push, push * kFrameBytes / 1e9);
  std::printf("memcpy into the frame buffer: %.1f frames/s (%.2f GB/s)\n", copy, copy * kFrameBytes / 1e9);
  std::printf("ratio %.3f, target >= %.1f: %s\n", ratio, kTarget, ratio >= kTarget ? "met" : "MISSED");
  return 0;
}
