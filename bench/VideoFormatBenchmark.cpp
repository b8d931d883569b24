// Turning a camera's format description into records: 160 items, against the same 160 items
// followed by thousands more, as long as a request body allows. Items beyond the 160 records
// should cost next to nothing; the aim is at most 1.5 times the time of the 160 items alone.
#include "VideoFormatRecord.h"
#include "common/QvObj.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const GUID kYuy2Subtype = {0x32595559, 0x0000, 0x0010,
                           {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const uint32_t kYuy2 = 0x32595559;
const size_t kBodyLimit = 65535;

std::string Items(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() + 16 < bytes; ++i) text += std::to_string(640 + i % 1000) + "x480@30,";
  return text;
}

const std::string& ShortDescription() {
  static const std::string text = [] {
    std::string items;
    for (int i = 0; i < kMaxVideoFormatRecords; ++i) items += std::to_string(640 + i) + "x480@30,";
    return items;
  }();
  return text;
}

const std::string& LongDescription() {
  static const std::string text = ShortDescription() + Items(kBodyLimit - ShortDescription().size());
  return text;
}

// As the camera command does it: the argument's text read in place, then the records.
int Records(const QvObj& description, std::vector<unsigned char>* buffer) {
  int count = 0;
  AddVideoFormats(buffer->data(), &count, kYuy2Subtype, 1, 16, kYuy2, description.GetString());
  return count;
}

void Run(benchmark::State& state, const std::string& text) {
  QvObj description(text.c_str());
  std::vector<unsigned char> buffer(kMaxVideoFormatRecords * kVideoFormatRecordSize);
  for (auto _ : state) {
    if (Records(description, &buffer) != kMaxVideoFormatRecords) {
      state.SkipWithError("wrong record count");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_Description160Items(benchmark::State& state) { Run(state, ShortDescription()); }
void BM_DescriptionOf64KiB(benchmark::State& state) { Run(state, LongDescription()); }

BENCHMARK(BM_Description160Items);
BENCHMARK(BM_DescriptionOf64KiB);

double SecondsPerCall(const std::string& text) {
  QvObj description(text.c_str());
  std::vector<unsigned char> buffer(kMaxVideoFormatRecords * kVideoFormatRecordSize);
  const int rounds = 2000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(Records(description, &buffer));
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double shortTime = SecondsPerCall(ShortDescription());
  double longTime = SecondsPerCall(LongDescription());
  double ratio = longTime / shortTime;
  std::printf("160 items: %.1f us; %zu bytes (%zu items): %.1f us; ratio %.2f (target <= 1.50): %s\n",
              shortTime * 1e6, LongDescription().size(),
              static_cast<size_t>(std::count(LongDescription().begin(), LongDescription().end(), ',')),
              longTime * 1e6, ratio, ratio <= 1.5 ? "met" : "MISSED");
  return 0;
}
