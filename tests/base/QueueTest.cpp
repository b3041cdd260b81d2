#include "base/Queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Nobody takes: every put returns at once, up to the limit, and the values
// come out in the order they went in.
TEST(Queue, PutNeverWaitsAndTakeKeepsTheOrder) {
  base::Queue<std::string> queue(3);
  EXPECT_TRUE(queue.put("a"));
  EXPECT_TRUE(queue.put("b"));
  EXPECT_TRUE(queue.put("c"));
  EXPECT_FALSE(queue.put("d"));  // full: refused, not waited for
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.take(), "a");
  EXPECT_TRUE(queue.put("e"));
  const std::vector<std::string> rest{queue.take(), queue.take(), queue.take()};
  EXPECT_EQ(rest, (std::vector<std::string>{"b", "c", "e"}));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(Queue, TakeWaitsForAPutFromAnotherThread) {
  base::Queue<int> queue;
  std::vector<int> taken;
  std::thread consumer([&] {
    for (int i = 0; i < 1000; ++i) taken.push_back(queue.take());
  });
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(queue.put(i));
  consumer.join();
  ASSERT_EQ(taken.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(taken[i], i);
}

}  // namespace
