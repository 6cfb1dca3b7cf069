#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hub.hpp"
#include "param_name.hpp"

namespace voxa_plena::server {
namespace {

struct RecordingSink : StreamSink {
    std::vector<std::string> frames;
    bool stopped = false;
    void deliver(const BatchPtr& batch) override { frames.push_back(batch->text); }
    void stop() override { stopped = true; }
};

TEST(HubTest, EveryOpenStreamGetsEachChangeInOneDeliveryInOrderAndClosedOnesAreForgotten) {
    Hub hub;
    auto a = std::make_shared<RecordingSink>();
    auto b = std::make_shared<RecordingSink>();
    hub.subscribe(a);
    hub.subscribe(b);
    hub.publish(Change{{StoredEvent{1, "{\"n\":1}"}, StoredEvent{2, "{\"n\":2}"}}});
    b.reset();
    hub.heartbeat();
    hub.publish(Change{{StoredEvent{3, "{}"}}});
    EXPECT_EQ(a->frames, (std::vector<std::string>{"id: 1\ndata: {\"n\":1}\n\nid: 2\ndata: {\"n\":2}\n\n",
                                                   ": heartbeat\n\n", "id: 3\ndata: {}\n\n"}));
    EXPECT_EQ(hub.size(), 1u);
    hub.close_all();
    EXPECT_TRUE(a->stopped);
}

// Instances sharing a store hear their own changes through the database's feed: a change made
// here answers only once the feed has brought it, so a stream opened right after sees it.
TEST(PublisherTest, AChangeAnswersOnlyOnceTheSharedFeedHasBroughtIt) {
    Hub unheard;
    Hub feed;
    Publisher publisher(unheard, &feed);
    std::atomic<bool> fed = false;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        feed.publish(Change{{StoredEvent{6, "{}"}}});  // an older event does not release the change
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fed = true;
        feed.publish(Change{{StoredEvent{7, "{}"}}});
    });
    publisher.apply_heard([] { return Change{{StoredEvent{7, "{}"}}}; });
    EXPECT_TRUE(fed.load());
    other.join();
    // Alone on its store, nothing comes back through a feed, so nothing is waited for.
    Hub alone;
    Publisher single(alone);
    auto change = single.apply_heard([] { return Change{{StoredEvent{8, "{}"}}}; });
    EXPECT_EQ(change.events.size(), 1u);
    EXPECT_FALSE(feed.wait_for_event(9, std::chrono::milliseconds(50)));
}

TEST(HubTest, AChangeWithoutEventsWakesNoStream) {
    Hub hub;
    auto a = std::make_shared<RecordingSink>();
    hub.subscribe(a);
    hub.publish(Change{});
    EXPECT_TRUE(a->frames.empty());
}

struct SkipCase {
    const char* name;
    long long seen_id;
    const char* expected;
};

class BatchAfterTest : public testing::TestWithParam<SkipCase> {};

// A stream opened in the middle of a change already holds its first events from the start it read.
TEST_P(BatchAfterTest, AStreamGetsOnlyTheFramesAfterWhatItAlreadyHolds) {
    auto batch = batch_of({StoredEvent{4, "a"}, StoredEvent{5, "b"}, StoredEvent{6, "c"}});
    EXPECT_EQ(batch->after(GetParam().seen_id), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchAfterTest,
                         testing::Values(SkipCase{"holds_nothing_of_it", 3,
                                                  "id: 4\ndata: a\n\nid: 5\ndata: b\n\nid: 6\ndata: c\n\n"},
                                         SkipCase{"holds_the_first", 4, "id: 5\ndata: b\n\nid: 6\ndata: c\n\n"},
                                         SkipCase{"holds_all_but_the_last", 5, "id: 6\ndata: c\n\n"},
                                         SkipCase{"holds_all", 6, ""}, SkipCase{"is_past_it", 9, ""}),
                         row_name);

}  // namespace
}  // namespace voxa_plena::server
