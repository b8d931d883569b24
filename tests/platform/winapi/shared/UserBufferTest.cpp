// A driver's probe of a caller's buffer, over ranges that span mappings of differing access,
// and what a fault outside a probe still does.
#include "shared/UserBuffer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Five pages: read-write, read-only, read-write, no access, and one unmapped.
class UserBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* area = ::mmap(nullptr, 5 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    area_ = static_cast<uint8_t*>(area);
    ASSERT_EQ(::mprotect(Page(1), page_, PROT_READ), 0);
    ASSERT_EQ(::mprotect(Page(3), page_, PROT_NONE), 0);
    ASSERT_EQ(::munmap(Page(4), page_), 0);
  }
  void TearDown() override {
    if (area_) ::munmap(area_, 4 * page_);
  }
  uint8_t* Page(size_t index) const { return area_ + index * page_; }

  size_t page_ = 0;
  uint8_t* area_ = nullptr;
};

TEST_F(UserBufferTest, RangesAcrossMappings) {
  struct Case {
    size_t first_page;
    long offset;  // bytes from the start of that page
    size_t length_pages;
    long extra_bytes;
    bool readable;
    bool writable;
  };
  const Case cases[] = {
      {0, 0, 1, 0, true, true},     // one read-write page
      {0, 0, 2, 0, true, false},    // into the read-only page
      {0, 0, 3, 0, true, false},    // three mappings, the last byte readable
      {0, 0, 3, 1, false, false},   // one byte into the page without access
      {2, 0, 1, 0, true, true},     // the read-write page after the read-only one
      {2, -1, 1, 1, true, false},   // the read-only page's last byte and the next page
      {3, 0, 0, 1, false, false},   // no access
      {4, 0, 1, 0, false, false},   // unmapped
      {2, 0, 3, 0, false, false},   // past the no-access page into the unmapped one
  };
  for (const Case& c : cases) {
    uint8_t* begin = Page(c.first_page) + c.offset;
    size_t length = c.length_pages * page_ + static_cast<size_t>(c.extra_bytes);
    SCOPED_TRACE(::testing::Message() << "page " << c.first_page << " offset " << c.offset << " length " << length);
    EXPECT_EQ(winapi::BufferReadable(begin, length), c.readable);
    EXPECT_EQ(winapi::BufferWritable(begin, length), c.writable);
  }
  // Probing writes nothing.
  EXPECT_EQ(Page(1)[0], 0);
}

TEST_F(UserBufferTest, EmptyNullAndWrappingRanges) {
  EXPECT_TRUE(winapi::BufferReadable(Page(3), 0));
  EXPECT_FALSE(winapi::BufferReadable(nullptr, 1));
  EXPECT_FALSE(winapi::BufferReadable(reinterpret_cast<void*>(UINTPTR_MAX - 1), 4));
  EXPECT_FALSE(winapi::BufferWritable(reinterpret_cast<void*>(UINTPTR_MAX - 1), 4));
}

TEST_F(UserBufferTest, AddressesOutsideTheProcessSpace) {
  // Kernel space, and an address that is not canonical with four-level page tables.
  for (uintptr_t address : {uintptr_t{0xffffffff80000000}, uintptr_t{0x0000900000000000}}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(winapi::BufferReadable(reinterpret_cast<void*>(address), 16));
    EXPECT_FALSE(winapi::BufferWritable(reinterpret_cast<void*>(address), 16));
  }
}

TEST_F(UserBufferTest, MappedPastTheEndOfItsFile) {
  char path[] = "/tmp/halvetor-userbuffer-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(page_)), 0);
  void* mapped = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  uint8_t* file = static_cast<uint8_t*>(mapped);
  // The second page has no file under it: a touch there is a bus error, not a readable byte.
  EXPECT_TRUE(winapi::BufferReadable(file, page_));
  EXPECT_TRUE(winapi::BufferWritable(file, page_));
  EXPECT_FALSE(winapi::BufferReadable(file, page_ + 1));
  EXPECT_FALSE(winapi::BufferWritable(file + page_, 1));
  ::munmap(mapped, 2 * page_);
}

TEST_F(UserBufferTest, ThreadsProbeAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        bool bad = (i + t) % 2 == 0;
        if (winapi::BufferReadable(Page(bad ? 3 : 0), page_) == bad) ++wrong;
        if (winapi::BufferWritable(Page(bad ? 1 : 2), 8) == bad) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(UserBufferTest, AFaultOutsideAProbeStillEndsTheProcess) {
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        const rlimit noCore{};  // no core file of the child
        setrlimit(RLIMIT_CORE, &noCore);
        if (winapi::BufferReadable(Page(3), 1)) std::exit(0);
        // The same page, touched by code that probes nothing.
        *reinterpret_cast<volatile uint8_t*>(Page(3)) = 1;
        std::exit(0);
      },
      "");
  GTEST_FLAG_SET(death_test_style, style);
  // This process still refuses a bad buffer.
  EXPECT_FALSE(winapi::BufferReadable(Page(3), 1));
}

}  // namespace
