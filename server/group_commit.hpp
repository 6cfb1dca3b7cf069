#pragma once
// Webhook confirmations written together: whatever arrives while one transaction is being
// committed goes into the next, so one commit (and one fsync, when set) serves many deliveries.
// Each sender hears back only after the transaction holding its confirmation has committed.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hub.hpp"
#include "store.hpp"

namespace voxa_plena::server {

class GroupCommit {
public:
    // Called on the committing thread; empty when the transaction failed and nothing was kept.
    using Done = std::function<void(std::optional<ConfirmOutcome>)>;

    GroupCommit(Store& store, Publisher& publisher, std::function<long long()> clock, size_t max_batch = 512);
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    void submit(gateway::WebhookEvent event, Done done);
    // Commits what is queued, then stops taking more; later submissions fail at once.
    void stop();

private:
    struct Pending {
        gateway::WebhookEvent event;
        Done done;
    };

    void run();
    std::vector<Pending> take();
    void commit(std::vector<Pending>& batch);

    Store& store_;
    Publisher& publisher_;
    std::function<long long()> clock_;
    size_t max_batch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Pending> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace voxa_plena::server
