/*
 * Runs AsyncResolver on its worker thread and collects the outcome on the test's thread. Resolve
 * connects the watcher's slot to SignalWorkDone, starts the resolver and pumps the current
 * thread's messages until that slot has run, so the tests read only the watcher's fields.
 */
#include <talk_base/AsyncResolver.h>
#include <talk_base/Thread.h>

#include <gtest/gtest.h>

#include <string>

namespace talk_base {
namespace {

class ResolveWatcher : public sigslot::has_slots<> {
 public:
  void OnResolved(SignalThread* thread) {
    // The slot copies the error and the address before calling Destroy(false), which is its last
    // use of the resolver.
    AsyncResolver* resolver = static_cast<AsyncResolver*>(thread);
    error = resolver->error();
    address = resolver->address();
    done = true;
    resolver->Destroy(false);
  }
  bool done = false;
  int error = -1;
  SocketAddress address;
};

void Resolve(const std::string& name, ResolveWatcher* watcher) {
  AsyncResolver* resolver = new AsyncResolver;
  resolver->set_address(SocketAddress(name, 6621));
  resolver->SignalWorkDone.connect(watcher, &ResolveWatcher::OnResolved);
  resolver->Start();
  // At most 1000 rounds of up to 10 ms each, about ten seconds; if done is still false the test
  // fails at its ASSERT instead of hanging.
  for (int i = 0; i < 1000 && !watcher->done; ++i) Thread::Current()->ProcessMessages(10);
}

TEST(AsyncResolverTest, ResolvesAHostNameToItsIpAndKeepsNameAndPort) {
  ResolveWatcher watcher;
  Resolve("localhost", &watcher);
  ASSERT_TRUE(watcher.done);
  EXPECT_EQ(0, watcher.error);
  EXPECT_TRUE(watcher.address.IsLoopbackIP());
  EXPECT_EQ("localhost", watcher.address.hostname());
  EXPECT_EQ(6621, watcher.address.port());
}

TEST(AsyncResolverTest, UnknownNameEndsWithAnError) {
  ResolveWatcher watcher;
  Resolve("no-such-host.invalid", &watcher);
  ASSERT_TRUE(watcher.done);
  EXPECT_NE(0, watcher.error);
  EXPECT_TRUE(watcher.address.IsUnresolvedIP());
}

}  // namespace
}  // namespace talk_base
