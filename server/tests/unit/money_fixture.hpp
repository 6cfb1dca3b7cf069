#pragma once
// A vote server without the network: the real SQLite store in a scratch folder, a gateway kept in
// memory, a clock the test moves and background work run in place.
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "admin_service.hpp"
#include "group_commit.hpp"
#include "sqlite_store.hpp"
#include "vote_service.hpp"

namespace voxa_plena::server::testing_money {

constexpr long long kT0 = 1'700'000'000'000;
constexpr const char* kWebhookToken = "token-do-webhook-de-teste-0123";
constexpr const char* kCpf = "52998224725";
constexpr const char* kOtherCpf = "12345678909";

// Charges and customers as a gateway keeps them; each call can be told to fail.
class MemoryGateway : public gateway::Gateway {
public:
    Result<std::string> create_customer(const gateway::Customer& customer) override {
        std::lock_guard lock(mutex);
        if (fail_customers) return fail("cliente recusado");
        customers.push_back(customer.cpf);
        return "cus_" + std::to_string(customers.size());
    }
    Result<gateway::Charge> create_pix_charge(const gateway::ChargeRequest& request) override {
        std::lock_guard lock(mutex);
        if (fail_charges) return fail("cobrança recusada");
        std::string id = "pay_" + std::to_string(charges.size() + 1);
        charges[id] = request;
        paid[id] = gateway::PaymentInfo{id, "PENDING", request.value_cents, request.external_reference};
        return gateway::Charge{id, "PENDING"};
    }
    Result<gateway::PixQrCode> pix_qr_code(const std::string& charge_id) override {
        std::lock_guard lock(mutex);
        if (fail_qr_codes) return fail("QR Code indisponível");
        return gateway::PixQrCode{"aW1hZ2Vt", "000201" + charge_id, "2030-01-01"};
    }
    Result<gateway::PaymentInfo> payment(const std::string& charge_id) override {
        std::lock_guard lock(mutex);
        auto found = paid.find(charge_id);
        if (found == paid.end()) return fail("cobrança desconhecida");
        return found->second;
    }
    Result<gateway::PaymentInfo> refund(const std::string& charge_id) override {
        std::lock_guard lock(mutex);
        ++refunds;
        if (fail_refunds) return fail("devolução recusada");
        paid[charge_id].status = "REFUNDED";
        return paid[charge_id];
    }

    // The charge made for our payment `payment_id`.
    std::string charge_of(const std::string& payment_id) {
        std::lock_guard lock(mutex);
        for (const auto& [id, request] : charges) {
            if (request.external_reference == payment_id) return id;
        }
        return {};
    }

    std::mutex mutex;
    std::vector<std::string> customers;  // CPF of each customer created
    std::map<std::string, gateway::ChargeRequest> charges;
    std::map<std::string, gateway::PaymentInfo> paid;  // what payment() answers, per charge
    int refunds = 0;
    bool fail_customers = false;
    bool fail_charges = false;
    bool fail_qr_codes = false;
    bool fail_refunds = false;
};

// A scratch folder, removed at the end.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "voxa-money-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// A second connection to the database file, as another program would hold: used to make the
// store's own writes fail for real (a trigger that aborts them) and to let them through again.
class Saboteur {
public:
    explicit Saboteur(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
    ~Saboteur() { sqlite3_close(db_); }
    // Every `what` (INSERT, UPDATE) on `table` aborts until heal().
    void break_writes(const std::string& what, const std::string& table) {
        exec("CREATE TRIGGER sabotage BEFORE " + what + " ON " + table +
             " BEGIN SELECT RAISE(ABORT, 'disco cheio'); END");
    }
    void heal() { exec("DROP TRIGGER IF EXISTS sabotage"); }

private:
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }
    sqlite3* db_ = nullptr;
};

struct Answered {
    int status = 0;
    nlohmann::json body;
};

inline Answered read_answer(const HttpAnswer& answer) {
    return Answered{answer.status, answer.body ? nlohmann::json::parse(*answer.body, nullptr, false) : nullptr};
}

struct MoneyServer {
    MoneyServer() = default;

    ScratchFolder folder;
    std::filesystem::path database = folder.path / "voxa.db";
    SqliteStore store{database.string(), SqliteOptions{100, false}};
    Hub hub;
    Publisher publisher{hub};
    std::atomic<long long> time{kT0};
    Clock clock = [this] { return time.load(); };
    GroupCommit confirmations{store, publisher, clock};
    MemoryGateway gateway;
    Background in_place = [](std::function<void()> job) { job(); };
    VoteService votes{store,
                      publisher,
                      confirmations,
                      gateway,
                      in_place,
                      clock,
                      VoteOptions{1000, "chave-de-teste", 20000, 200, true, 20000}};
    AdminService admin{store, publisher, votes, in_place, AdminOptions{60000, 5, 300000}};
    Saboteur saboteur{database};

    // Answers a Reply may get from another thread (the grouped commit's).
    static Answered wait_for(const std::function<void(Reply)>& call) {
        auto answer = std::make_shared<std::promise<HttpAnswer>>();
        call([answer](HttpAnswer a) { answer->set_value(std::move(a)); });
        return read_answer(answer->get_future().get());
    }

    Answered checkout(const nlohmann::json& body) {
        return wait_for([&](Reply reply) { votes.checkout(body, std::move(reply)); });
    }
    Answered vote(const std::string& voxa, long long reais, const std::string& cpf = kCpf) {
        return checkout({{"voxa", voxa}, {"reais", reais}, {"voterName", "Fulano"}, {"voterCpf", cpf}});
    }
    // The gateway's webhook for `charge_id` saying `reais` came in.
    Answered webhook(const std::string& event_id, const std::string& charge_id, const std::string& value) {
        std::string body = R"({"id":")" + event_id + R"(","event":"PAYMENT_RECEIVED","payment":{"id":")" + charge_id +
                           R"(","status":"RECEIVED","value":)" + value + "}}";
        return wait_for([&](Reply reply) { votes.webhook(kWebhookToken, kWebhookToken, body, std::move(reply)); });
    }
    RoundRecord round() { return *store.current_round(time).round; }
    size_t stored_payments() { return store.list_payments(std::nullopt, 1000).size(); }
};

}  // namespace voxa_plena::server::testing_money
