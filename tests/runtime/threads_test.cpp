// Plain and recursive mutexes and the library lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "quarnix/runtime.h"

namespace {

TEST(Mutex, PlainAndNull) {
  EXPECT_EQ(xmlMutexLock(nullptr), 0);
  EXPECT_EQ(xmlMutexUnlock(nullptr), 0);
  xmlFreeMutex(nullptr);
  xmlRMutexLock(nullptr);
  xmlRMutexUnlock(nullptr);
  xmlFreeRMutex(nullptr);

  xmlMutexPtr m = xmlNewMutex();
  ASSERT_NE(m, nullptr);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      xmlMutexLock(m);
      ++counter;
      xmlMutexUnlock(m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  xmlFreeMutex(m);
}

// The holder takes the lock twice; another thread gets it only after the
// second release. (A correct lock can never fail this; sleeps only give a
// faulty one time to show itself.)
void check_recursive(void (*lock)(void*), void (*unlock)(void*), void* arg) {
  lock(arg);
  lock(arg);
  std::atomic<bool> trying{false}, acquired{false};
  std::thread other([&] {
    trying = true;
    lock(arg);
    acquired = true;
    unlock(arg);
  });
  while (!trying.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  unlock(arg);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  unlock(arg);
  other.join();
  EXPECT_TRUE(acquired.load());
  lock(arg);  // free again for this thread
  unlock(arg);
}

TEST(Mutex, RecursiveNeedsAsManyUnlocks) {
  xmlRMutexPtr m = xmlNewRMutex();
  ASSERT_NE(m, nullptr);
  check_recursive([](void* p) { xmlRMutexLock(static_cast<xmlRMutexPtr>(p)); },
                  [](void* p) { xmlRMutexUnlock(static_cast<xmlRMutexPtr>(p)); }, m);
  xmlFreeRMutex(m);
}

TEST(Mutex, LibraryLockIsRecursive) {
  check_recursive([](void*) { xmlLockLibrary(); }, [](void*) { xmlUnlockLibrary(); }, nullptr);
}

}  // namespace
