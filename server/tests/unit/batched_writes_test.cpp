#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "batched_writes.hpp"

namespace voxa_plena::server {
namespace {

using namespace std::chrono_literals;

// A stand-in for a transaction: values written go in only when the whole batch commits.
struct Ledger {
    std::vector<int> staged;
};

class Commits {
public:
    // The first commit holds on until `hold_for` writes are queued behind it.
    explicit Commits(size_t hold_for) : hold_for_(hold_for) {}

    void commit(const std::function<void(Ledger&)>& body) {
        entered_ = true;
        if (sizes_.empty()) {
            for (int i = 0; i < 1000 && writes_->waiting() < hold_for_; ++i) std::this_thread::sleep_for(5ms);
        }
        Ledger transaction;
        body(transaction);  // a throw here rolls the whole batch back
        sizes_.push_back(transaction.staged.size());
        committed_.insert(committed_.end(), transaction.staged.begin(), transaction.staged.end());
    }

    void watch(const BatchedWrites<Ledger>& writes) { writes_ = &writes; }
    bool entered() const { return entered_; }
    const std::vector<size_t>& sizes() const { return sizes_; }
    std::vector<int> committed() const {
        auto sorted = committed_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    size_t hold_for_;
    const BatchedWrites<Ledger>* writes_ = nullptr;
    std::vector<size_t> sizes_;  // only the committing thread touches these
    std::vector<int> committed_;
    std::atomic<bool> entered_ = false;
};

// Writer 0 starts alone; the others arrive while its commit is under way. `bad` throws instead.
std::vector<bool> write_together(BatchedWrites<Ledger>& writes, const Commits& commits, int writers, int bad = -1) {
    std::vector<bool> failed(static_cast<size_t>(writers));
    auto write = [&](int i) {
        try {
            writes.write([i, bad](Ledger& ledger) {
                if (i == bad) throw std::runtime_error("recusado");
                ledger.staged.push_back(i);
            });
        } catch (const std::runtime_error&) {
            failed[static_cast<size_t>(i)] = true;
        }
    };
    std::thread first(write, 0);
    while (!commits.entered()) std::this_thread::sleep_for(1ms);  // writer 0 is committing
    std::vector<std::thread> rest;
    for (int i = 1; i < writers; ++i) rest.emplace_back(write, i);
    first.join();
    for (auto& thread : rest) thread.join();
    return failed;
}

TEST(BatchedWrites, WhenWritesArriveDuringACommitThenTheyShareTheNextOne) {
    Commits commits(9);
    BatchedWrites<Ledger> writes([&commits](const auto& body) { commits.commit(body); });
    commits.watch(writes);
    auto failed = write_together(writes, commits, 10);
    EXPECT_EQ(failed, std::vector<bool>(10, false));
    EXPECT_EQ(commits.sizes(), (std::vector<size_t>{1, 9}));
    EXPECT_EQ(commits.committed(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(BatchedWrites, WhenOneWriteOfABatchFailsThenOnlyItsWriterHearsOfItAndTheRestAreKept) {
    Commits commits(5);
    BatchedWrites<Ledger> writes([&commits](const auto& body) { commits.commit(body); });
    commits.watch(writes);
    auto failed = write_together(writes, commits, 6, 3);
    EXPECT_EQ(failed, (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(commits.committed(), (std::vector<int>{0, 1, 2, 4, 5}));
}

}  // namespace
}  // namespace voxa_plena::server
