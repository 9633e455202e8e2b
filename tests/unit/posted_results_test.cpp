/*
 * Checks that work posted from any thread waits in PostedResults until deliver runs it on the
 * calling thread, in the order it was posted and once each. The wake-up callback is called once
 * per post. A result run during delivery may post another, and that same delivery runs it too, so
 * a wake-up the window system drops loses nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "presenters/posted_results.h"

namespace pelunar::test {
namespace {

TEST(PostedResults, WhatOtherThreadsPostRunsOnTheDeliveringThreadInTheOrderItCame) {
    std::atomic<int> wakeUps{0};
    PostedResults results([&wakeUps] { ++wakeUps; });
    std::vector<int> ran;
    std::vector<std::thread::id> where;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) results.post([&, i] {
            ran.push_back(i);
            where.push_back(std::this_thread::get_id());
        });
    });
    worker.join();
    // There is one wake-up for each of the three posts, all made from the worker.
    EXPECT_EQ(wakeUps.load(), 3);
    EXPECT_TRUE(ran.empty()); // nothing runs until the window's thread takes it in
    results.deliver();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    for (const auto& id : where) EXPECT_EQ(id, std::this_thread::get_id());
    results.deliver();
    EXPECT_EQ(ran.size(), 3u); // each once
}

TEST(PostedResults, AWakeUpThatIsLostLosesNothingAndAResultMayPostAnother) {
    PostedResults results([] { /* the window system dropped it */ });
    std::vector<std::string> ran;
    results.post([&] {
        ran.push_back("done");
        // This is posted while deliver is still running, and it is expected to run within that
        // same call.
        results.post([&] { ran.push_back("after"); });
    });
    results.deliver();
    EXPECT_EQ(ran, (std::vector<std::string>{"done", "after"}));
}

} // namespace
} // namespace pelunar::test
