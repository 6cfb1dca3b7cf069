#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "group_commit.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;

constexpr long long kT0 = 1'700'000'000'000;

class GroupCommitTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_secrets()); }

    void SetUp() override { ASSERT_TRUE(store.start_round({"22", "13", 600'000, false}, kT0)); }

    // A pending payment of `reais` at charge "c<n>".
    void charge(int n, long long reais) {
        std::string id = "p_" + std::to_string(n);
        store.create_payment(NewPayment{id, "c" + std::to_string(n), store.current_round(kT0).round->id, kT0, "Fulano",
                                        "left", reais * 100, "hash", false});
    }

    static gateway::WebhookEvent delivery(const std::string& event_id, int n, long long reais) {
        return {event_id, "PAYMENT_RECEIVED",
                gateway::PaymentInfo{"c" + std::to_string(n), "RECEIVED", reais * 100, "p_" + std::to_string(n)}};
    }

    SqliteStore store{":memory:", SqliteOptions{100, false}};
    Hub hub;
    Publisher publisher{hub};
    GroupCommit commits{store, publisher, [] { return kT0 + 1000; }};
};

// Many senders at once, each payment delivered twice (the same event, and its second event):
// every sender hears back once, after its payment is stored, and every payment counts once.
TEST_F(GroupCommitTest, ConcurrentDeliveriesAreAnsweredAfterTheirCommitAndCountOnce) {
    constexpr int kPayments = 200;
    for (int n = 0; n < kPayments; ++n) charge(n, 5);
    std::atomic<int> answered = 0, confirmed = 0, stored_before_answer = 0;
    auto done = [&](const std::string& payment_id) {
        return [&, payment_id](std::optional<ConfirmOutcome> outcome) {
            ++answered;
            if (outcome && outcome->action == WebhookAction::confirm) ++confirmed;
            if (store.payment_status(payment_id) == "confirmed") ++stored_before_answer;
        };
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int n = t; n < kPayments; n += 4) {
                std::string id = "p_" + std::to_string(n);
                commits.submit(delivery("evt_" + std::to_string(n), n, 5), done(id));
                commits.submit(delivery("evt_" + std::to_string(n), n, 5), done(id));
                commits.submit(delivery("evt_confirmed_" + std::to_string(n), n, 5), done(id));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    commits.stop();
    EXPECT_EQ(answered, 3 * kPayments);
    EXPECT_EQ(confirmed, kPayments);
    EXPECT_EQ(stored_before_answer, 3 * kPayments);
    EXPECT_EQ(store.current_round(kT0 + 1000).score.left, 5 * kPayments);
}

TEST_F(GroupCommitTest, EachConfirmationPublishesItsVoteEventOnceInStoredOrder) {
    struct Sink : StreamSink {
        std::vector<long long> ids;
        void deliver(const BatchPtr& batch) override {
            for (const auto& frame : batch->frames) ids.push_back(frame.id);
        }
        void stop() override {}
    };
    auto sink = std::make_shared<Sink>();
    hub.subscribe(sink);
    for (int n = 0; n < 50; ++n) charge(n, 5 + n);
    for (int n = 0; n < 50; ++n) commits.submit(delivery("evt_" + std::to_string(n), n, 5 + n), [](auto) {});
    commits.stop();
    ASSERT_EQ(sink->ids.size(), 50u);
    EXPECT_TRUE(std::is_sorted(sink->ids.begin(), sink->ids.end()));
    EXPECT_EQ(std::adjacent_find(sink->ids.begin(), sink->ids.end()), sink->ids.end());
    EXPECT_EQ(store.current_round(kT0 + 1000).score.left, 50 * 5 + 49 * 50 / 2);
}

TEST_F(GroupCommitTest, AfterStopADeliveryIsRefusedAtOnceAndNothingIsStored) {
    charge(1, 5);
    commits.stop();
    std::promise<bool> answer;
    commits.submit(delivery("evt_1", 1, 5),
                   [&](std::optional<ConfirmOutcome> outcome) { answer.set_value(outcome.has_value()); });
    EXPECT_FALSE(answer.get_future().get());
    EXPECT_EQ(store.payment_status("p_1"), "pending");
}

}  // namespace
}  // namespace voxa_plena::server
