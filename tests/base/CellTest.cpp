#include "base/Cell.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/Deferred.hpp"
#include "base/MVar.hpp"

namespace {

TEST(Cell, UpdateCommitsOnlyWhenTheFunctionReturns) {
  base::Cell<int> cell(1);
  EXPECT_EQ(cell.update([](int& v) { return v += 1; }), 2);
  EXPECT_THROW(cell.update([](int& v) {
    v = 100;
    throw std::runtime_error("no");
  }),
               std::runtime_error);
  EXPECT_EQ(cell.read(), 2);
}

TEST(Cell, ConcurrentUpdatesAreNotLost) {
  base::Cell<int> cell(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) cell.update([](int& v) { ++v; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(cell.read(), 8000);
}

TEST(MVar, TakeWaitsForPut) {
  base::MVar<int> box;
  std::thread producer([&] { box.put(7); });
  EXPECT_EQ(box.take(), 7);
  producer.join();
  EXPECT_FALSE(box.tryTake().has_value());
}

TEST(Deferred, FailureIsRaisedOnlyWhenRead) {
  auto ok = base::Deferred<int>::from([] { return 3; });
  auto bad = base::Deferred<int>::from([]() -> int { throw std::invalid_argument("no parse"); });
  EXPECT_EQ(ok.get(), 3);
  EXPECT_FALSE(bad.ok());
  EXPECT_THROW(bad.get(), std::invalid_argument);
}

}  // namespace
