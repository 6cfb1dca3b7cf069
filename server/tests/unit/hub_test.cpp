#include <gtest/gtest.h>

#include "hub.hpp"

namespace voxa_plena::server {
namespace {

struct RecordingSink : StreamSink {
    std::vector<std::string> frames;
    bool stopped = false;
    void deliver(const FramePtr& frame) override { frames.push_back(frame->text); }
    void stop() override { stopped = true; }
};

TEST(HubTest, EveryOpenStreamGetsEveryEventInOrderAndClosedOnesAreForgotten) {
    Hub hub;
    auto a = std::make_shared<RecordingSink>();
    auto b = std::make_shared<RecordingSink>();
    hub.subscribe(a);
    hub.subscribe(b);
    hub.publish(Change{{StoredEvent{1, "{\"n\":1}"}, StoredEvent{2, "{\"n\":2}"}}});
    b.reset();
    hub.heartbeat();
    hub.publish(Change{{StoredEvent{3, "{}"}}});
    EXPECT_EQ(a->frames, (std::vector<std::string>{"id: 1\ndata: {\"n\":1}\n\n", "id: 2\ndata: {\"n\":2}\n\n",
                                                   ": heartbeat\n\n", "id: 3\ndata: {}\n\n"}));
    EXPECT_EQ(hub.size(), 1u);
    hub.close_all();
    EXPECT_TRUE(a->stopped);
}

}  // namespace
}  // namespace voxa_plena::server
