/*
 * Tests WorkerPool by timing blocking jobs: how many run at once under a cap, whether idle threads
 * leave and new ones start later, and whether join also runs jobs that other jobs post. Overlap
 * makes each job wait until a target number of jobs are running together, and records the highest
 * number seen. Once that target is reached, the wait is over for every later job. Because of this,
 * the recorded peak shows whether the pool really runs that many jobs side by side.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "worker_pool.hpp"

namespace voxa_plena::gateway {
namespace {

using namespace std::chrono_literals;

// Jobs that each wait until `until` of them are running at once (or a long while passes), as
// blocking gateway calls hold their threads; records the most that ran together.
class Overlap {
public:
    explicit Overlap(int until) : until_(until) {}

    void job() {
        std::unique_lock lock(mutex_);
        ++running_;
        most_ = std::max(most_, running_);
        changed_.notify_all();
        // If the pool never has `until` jobs running together, each job waits out the full 10
        // seconds instead of hanging, and most() then comes out below the target.
        changed_.wait_for(lock, 10s, [this] { return running_ >= until_ || released_; });
        released_ = true;  // the rest need not wait: the point was reached once
        changed_.notify_all();
        --running_;
        ++done_;
    }

    int most() const {
        std::lock_guard lock(mutex_);
        return most_;
    }
    int done() const {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    const int until_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int most_ = 0;
    int done_ = 0;
    bool released_ = false;
};

struct PoolCase {
    const char* name;
    size_t max_threads;
    int jobs;
    int together;  // the most that must run at once
};

class WorkerPoolOverlap : public ::testing::TestWithParam<PoolCase> {};

// With cap 8 and 40 jobs, the first 8 jobs reach the target and release the rest; the cap keeps
// the peak at exactly 8. With 60 jobs and cap 512, all 60 must run at once.
TEST_P(WorkerPoolOverlap, WhenJobsBlockThenAsManyRunAtOnceAsTheCapAllows) {
    const PoolCase& c = GetParam();
    Overlap overlap(c.together);
    {
        WorkerPool pool(c.max_threads);
        for (int i = 0; i < c.jobs; ++i) pool.post([&overlap] { overlap.job(); });
        pool.join();
        // join returns only once every thread has left, so the count is zero here.
        EXPECT_EQ(pool.threads(), 0u);
    }
    EXPECT_EQ(overlap.done(), c.jobs);
    EXPECT_EQ(overlap.most(), c.together);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerPoolOverlap,
                         ::testing::Values(PoolCase{"every_job_at_once", 512, 60, 60},
                                           PoolCase{"held_to_the_cap", 8, 40, 8}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WorkerPool, WhenIdleLongerThanAllowedThenItsThreadsLeaveAndComeBackForNewWork) {
    // An idle limit of 20ms lets threads leave quickly once the four jobs finish.
    WorkerPool pool(16, 20ms);
    std::atomic<int> ran = 0;
    Overlap overlap(4);
    for (int i = 0; i < 4; ++i)
        pool.post([&overlap, &ran] {
            overlap.job();
            ++ran;
        });
    EXPECT_GE(pool.threads(), 1u);
    // Polls for at most 500 × 10ms = 5s until all four jobs have run and every thread has idled
    // out.
    for (int i = 0; i < 500 && (ran < 4 || pool.threads() > 0); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(pool.threads(), 0u);
    // With no threads left, this post must start a new thread, or join would have nothing to run
    // it on.
    pool.post([&ran] { ++ran; });
    pool.join();
    EXPECT_EQ(ran, 5);
}

TEST(WorkerPool, WhenAJobPostsMoreWhileJoiningThenThoseRunToo) {
    WorkerPool pool(2);
    std::atomic<int> ran = 0;
    pool.post([&pool, &ran] {
        // The sleep keeps this job running after join has begun, so both nested posts arrive
        // during join; ran reaches 3 only if join waits for them too.
        std::this_thread::sleep_for(20ms);
        pool.post([&pool, &ran] {
            ++ran;
            pool.post([&ran] { ++ran; });
        });
        ++ran;
    });
    pool.join();
    EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace voxa_plena::gateway
