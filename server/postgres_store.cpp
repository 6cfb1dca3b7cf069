// The PostgreSQL backend: pooled connections, prepared statements, transactions and the schema,
// brought up to date under a lock so that instances starting together apply each step once.
#include "postgres_store.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "events.hpp"
#include "round_timing.hpp"

namespace voxa_plena::server {
namespace postgres {
namespace {

// Version 1. The unique keys on the gateway's charge id and on webhook event ids make a
// confirmation delivered to two instances at once count once.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE rounds(
  seq BIGSERIAL PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  started_at BIGINT NOT NULL,
  duration_ms BIGINT NOT NULL,
  left_label TEXT NOT NULL,
  right_label TEXT NOT NULL,
  loop BOOLEAN NOT NULL,
  status TEXT NOT NULL,
  score_left BIGINT NOT NULL DEFAULT 0,
  score_right BIGINT NOT NULL DEFAULT 0,
  score_nulo BIGINT NOT NULL DEFAULT 0,
  amount_cents BIGINT NOT NULL DEFAULT 0);
CREATE TABLE payments(
  seq BIGSERIAL,
  id TEXT PRIMARY KEY,
  charge_id TEXT NOT NULL UNIQUE,
  round_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  voter_name TEXT NOT NULL,
  voxa TEXT NOT NULL,
  amount_cents BIGINT NOT NULL,
  votes BIGINT NOT NULL,
  status TEXT NOT NULL,
  test BOOLEAN NOT NULL,
  cpf_hash TEXT,
  confirmed_at BIGINT);
CREATE INDEX payments_by_round ON payments(round_id, created_at);
CREATE INDEX payments_by_status ON payments(status, created_at);
CREATE TABLE customers(cpf_hash TEXT PRIMARY KEY, customer_id TEXT NOT NULL);
CREATE TABLE webhook_events(event_id TEXT PRIMARY KEY, received_at BIGINT NOT NULL);
CREATE TABLE events(
  id BIGSERIAL PRIMARY KEY,
  kind TEXT NOT NULL,
  round_id TEXT NOT NULL,
  voxa TEXT NOT NULL,
  votes BIGINT NOT NULL,
  data TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE INDEX events_votes_by_round ON events(round_id, id) WHERE kind = 'vote';
CREATE TABLE admins(email TEXT PRIMARY KEY, password_hash TEXT NOT NULL);
CREATE TABLE tokens(token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, expires_at BIGINT NOT NULL);
CREATE TABLE login_attempts(address TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX login_attempts_by_address ON login_attempts(address, at);
CREATE TABLE shared_secrets(name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Version 2. The leader's lease: one row, its holder, its term and when it lapses.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE IF NOT EXISTS leader_lease(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  holder TEXT NOT NULL,
  epoch BIGINT NOT NULL,
  expires_at TIMESTAMPTZ NOT NULL);
)sql";

const std::vector<Migration> kMigrations{{1, kSchemaV1}, {2, kSchemaV2}};

// The id is the payload of the notification that wakes every instance's event feed.
const sql::Dialect kDialect{
    "seq",
    std::string("WITH stored AS (INSERT INTO events(kind, round_id, voxa, votes, data, created_at) "
                "VALUES(?, ?, ?, ?, ?, ?) RETURNING id) SELECT id, pg_notify('") +
        kEventChannel + "', id::text) FROM stored",
    "SELECT pg_advisory_xact_lock(hashtext(?))",
};

// `?` marks become PostgreSQL's numbered parameters; the rules' SQL has no `?` inside literals.
std::string numbered(const std::string& statement) {
    std::string out;
    int number = 0;
    for (char c : statement) {
        if (c == '?') {
            out += "$" + std::to_string(++number);
        } else {
            out += c;
        }
    }
    return out;
}

class Session final : public sql::Session {
public:
    // `sent` is set before a statement that commits on its own leaves for the server.
    Session(Link& link, pqxx::transaction_base& tx, bool* sent) : link_(link), tx_(tx), sent_(sent) {}

    sql::Rows run(const std::string& statement, const std::vector<sql::Value>& parameters) override {
        auto found = link_.prepared.find(statement);
        if (found == link_.prepared.end()) {
            std::string name = "s" + std::to_string(link_.prepared.size());
            link_.db.prepare(name, numbered(statement));
            found = link_.prepared.emplace(statement, name).first;
        }
        std::vector<std::string> texts;
        texts.reserve(parameters.size());
        std::vector<const char*> values;
        for (const auto& parameter : parameters) {
            if (std::holds_alternative<std::monostate>(parameter)) {
                values.push_back(nullptr);
                continue;
            }
            if (const auto* flag = std::get_if<bool>(&parameter)) {
                texts.emplace_back(*flag ? "true" : "false");
            } else if (const auto* number = std::get_if<long long>(&parameter)) {
                texts.push_back(std::to_string(*number));
            } else {
                texts.push_back(std::get<std::string>(parameter));
            }
            values.push_back(nullptr);
        }
        // Pointers taken only now: the texts no longer move.
        for (size_t i = 0, text = 0; i < parameters.size(); ++i) {
            if (!std::holds_alternative<std::monostate>(parameters[i])) values[i] = texts[text++].c_str();
        }
        // Parsing and planning happen once per connection, before anything can commit.
        link_.db.prepare_now(found->second);
        if (sent_) *sent_ = true;
        pqxx::result result = tx_.exec_prepared(found->second, pqxx::prepare::make_dynamic_params(values));
        sql::Rows rows;
        rows.affected = static_cast<long long>(result.affected_rows());
        for (const auto& row : result) {
            std::vector<sql::Value> cells;
            cells.reserve(row.size());
            for (const auto& field : row) {
                if (field.is_null()) {
                    cells.emplace_back();
                } else {
                    cells.emplace_back(std::string(field.c_str(), field.size()));
                }
            }
            rows.rows.emplace_back(std::move(cells));
        }
        return rows;
    }

private:
    Link& link_;
    pqxx::transaction_base& tx_;
    bool* sent_;
};

}  // namespace

Backend::Backend(const std::string& connection, size_t connections) : pool_(connection, connections) { migrate(); }

const sql::Dialect& Backend::dialect() const { return kDialect; }

void Backend::migrate() {
    pool_.with([](Link& link, bool&) {
        pqxx::work tx(link.db);
        tx.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        tx.exec("SET LOCAL client_min_messages = warning");
        tx.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        int applied = tx.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0][0].as<int>();
        for (const Migration& step : migrations_after(applied, kMigrations)) {
            tx.exec(step.sql);
            tx.exec_params(
                "INSERT INTO schema_migrations(version, applied_at) VALUES($1, "
                "(EXTRACT(EPOCH FROM now()) * 1000)::BIGINT)",
                step.version);
        }
        tx.commit();
        return 0;
    });
}

void Backend::run(sql::Access access, const std::function<void(sql::Session&)>& work) {
    pool_.with([&](Link& link, bool& sent) {
        switch (access) {
        case sql::Access::read: {
            // Reads are safe to send again, so they go without BEGIN and COMMIT round trips.
            pqxx::nontransaction tx(link.db);
            Session session(link, tx, nullptr);
            work(session);
            break;
        }
        case sql::Access::snapshot: {
            pqxx::transaction<pqxx::isolation_level::repeatable_read, pqxx::readwrite_policy::read_only> tx(link.db);
            Session session(link, tx, nullptr);
            work(session);
            tx.commit();
            break;
        }
        case sql::Access::write: {
            pqxx::nontransaction tx(link.db);
            Session session(link, tx, &sent);
            work(session);
            break;
        }
        case sql::Access::transaction: {
            pqxx::work tx(link.db);
            Session session(link, tx, nullptr);
            work(session);
            tx.commit();
            break;
        }
        case sql::Access::ordered: {
            pqxx::work tx(link.db);
            Session session(link, tx, nullptr);
            // The commit frees the order lock without waiting for the disk (or a standby), so
            // another instance's work goes on while this one is made durable just below.
            session("SELECT pg_advisory_xact_lock(?), set_config('synchronous_commit', 'off', true)", kEventOrderLock);
            work(session);
            tx.commit();
            // Committed: whatever fails from here on, the work is not sent again.
            sent = true;
            // A commit of its own, as durable as the database's settings make commits, lands
            // after this work's; once it has, so has the work. It must write something to be
            // made durable at all: a message no table keeps.
            pqxx::nontransaction(link.db).exec("SELECT pg_logical_emit_message(true, 'voxa-durable', '')");
            break;
        }
        }
        return 0;
    });
}

// The row stays share-locked until the work commits, so a new holder's takeover waits for it.
bool Backend::leading(sql::Session& db) {
    if (!term_) return true;
    long long epoch = term_->epoch;
    if (epoch == 0) return false;
    return !db("SELECT 1 FROM leader_lease WHERE id = 1 AND holder = ? AND epoch = ? "
               "AND expires_at > clock_timestamp() FOR SHARE",
               term_->holder, epoch)
                .empty();
}

}  // namespace postgres

namespace {

using gateway::WebhookAction;
using nlohmann::json;

// A payment named by a lot's deliveries, with what the rules need to know of its round.
struct Known {
    PaymentRow row;
    bool round_open = false;
};

// Every payment the lot names, read at once; the order lock is held, so nothing changes them meanwhile.
std::map<std::string, Known> known_payments(sql::Session& db, const std::set<std::string>& charges, long long now) {
    auto rows =
        db("SELECT p.id, p.round_id, p.created_at, p.voter_name, p.voxa, p.amount_cents, p.votes, p.status, p.test, "
           "p.charge_id, r.status, r.started_at, r.duration_ms FROM payments p JOIN rounds r ON r.id = p.round_id "
           "WHERE p.charge_id IN (SELECT json_array_elements_text(?::json))",
           json(charges).dump());
    std::map<std::string, Known> found;
    for (const auto& row : rows.rows) {
        PaymentRow payment{row.text(0),    row.text(1),    row.integer(2), row.text(3),   row.text(4),
                           row.integer(5), row.integer(6), row.text(7),    row.boolean(8)};
        RoundTiming timing{row.integer(11), row.integer(12)};
        bool open = row.text(10) == "open" && remaining_ms(timing, now) > 0;
        found.emplace(row.text(9), Known{std::move(payment), open});
    }
    return found;
}

// The event ids this lot is the first to deliver; claimed now, so a later lot, on this instance
// or another, finds them taken.
std::set<std::string> claim_event_ids(sql::Session& db, const std::vector<gateway::WebhookEvent>& events,
                                      long long now) {
    std::set<std::string> ids;
    for (const auto& event : events) {
        if (!event.event_id.empty()) ids.insert(event.event_id);
    }
    std::set<std::string> claimed;
    if (ids.empty()) return claimed;
    auto rows = db(
        "INSERT INTO webhook_events(event_id, received_at) SELECT id, ?::bigint FROM json_array_elements_text(?::json) "
        "AS id ON CONFLICT (event_id) DO NOTHING RETURNING event_id",
        now, json(ids).dump());
    for (const auto& row : rows.rows) claimed.insert(row.text(0));
    return claimed;
}

struct Tally {
    long long left = 0, right = 0, nulo = 0, cents = 0;
};

}  // namespace

ConfirmOutcome PostgresStore::confirm_payment(const gateway::WebhookEvent& event, long long now) {
    return std::move(confirm_payments({event}, now).front());
}

std::vector<ConfirmOutcome> PostgresStore::confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                            long long now) {
    std::vector<ConfirmOutcome> outcomes;
    backend().run(sql::Access::ordered, [&](sql::Session& db) {
        outcomes.clear();
        std::set<std::string> charges;
        for (const auto& event : events) charges.insert(event.payment.id);
        std::set<std::string> unclaimed = claim_event_ids(db, events, now);
        std::map<std::string, Known> known = known_payments(db, charges, now);

        // The rules, delivery by delivery, each seeing what the ones before it did.
        std::map<std::string, std::string> statuses;
        std::map<std::string, Tally> tallies;
        json votes = json::array();
        std::vector<size_t> voted;  // the outcome each stored vote belongs to
        for (const auto& event : events) {
            // The first delivery of an id in the lot takes the claim; a repeat finds it taken.
            bool seen = !event.event_id.empty() && unclaimed.erase(event.event_id) == 0;
            auto found = known.find(event.payment.id);
            std::optional<gateway::KnownPayment> payment;
            if (found != known.end()) {
                const PaymentRow& row = found->second.row;
                payment = gateway::KnownPayment{row.status, row.amount_cents, found->second.round_open};
            }
            ConfirmOutcome outcome{gateway::decide_webhook(event, payment, seen), {}, {}};
            if (found != known.end()) {
                PaymentRow& row = found->second.row;
                outcome.payment_id = row.id;
                if (const char* status = status_after(outcome.action)) statuses[row.id] = row.status = status;
                if (outcome.action == WebhookAction::confirm) {
                    Tally& tally = tallies[row.round_id];
                    long long& side = row.voxa == "left" ? tally.left : row.voxa == "right" ? tally.right : tally.nulo;
                    side += row.votes;
                    tally.cents += row.test ? 0 : row.amount_cents;  // a test vote moves no money
                    votes.push_back({{"round", row.round_id},
                                     {"voxa", row.voxa},
                                     {"votes", row.votes},
                                     {"data", vote_event_json(row.id, row.voxa, row.votes, row.voter_name)}});
                    voted.push_back(outcomes.size());
                }
            }
            outcomes.push_back(std::move(outcome));
        }

        if (!statuses.empty()) {
            json changed = json::array();
            for (const auto& [id, status] : statuses) changed.push_back({{"id", id}, {"status", status}});
            db("UPDATE payments SET status = c->>'status', confirmed_at = ?::bigint "
               "FROM json_array_elements(?::json) AS c WHERE payments.id = c->>'id'",
               now, changed.dump());
        }
        if (tallies.empty()) return;
        json rounds = json::array();
        for (const auto& [id, tally] : tallies) {
            rounds.push_back(
                {{"id", id}, {"l", tally.left}, {"r", tally.right}, {"n", tally.nulo}, {"c", tally.cents}});
        }
        db("UPDATE rounds SET score_left = score_left + (t->>'l')::bigint, score_right = score_right + "
           "(t->>'r')::bigint, score_nulo = score_nulo + (t->>'n')::bigint, amount_cents = amount_cents + "
           "(t->>'c')::bigint FROM json_array_elements(?::json) AS t WHERE rounds.id = t->>'id'",
           rounds.dump());
        // Ids are drawn in the order the rows are inserted, which is the lot's order.
        auto stored =
            db("INSERT INTO events(kind, round_id, voxa, votes, data, created_at) SELECT 'vote', v->>'round', "
               "v->>'voxa', (v->>'votes')::bigint, v->>'data', ?::bigint FROM json_array_elements(?::json) "
               "WITH ORDINALITY AS e(v, n) ORDER BY n RETURNING id",
               now, votes.dump());
        std::vector<long long> ids;
        for (const auto& row : stored.rows) ids.push_back(row.integer(0));
        if (ids.size() != voted.size()) throw postgres::Failure("eventos de voto não gravados por inteiro");
        std::sort(ids.begin(), ids.end());
        for (size_t i = 0; i < ids.size(); ++i) {
            outcomes[voted[i]].change.events.push_back(StoredEvent{ids[i], votes[i]["data"].get<std::string>()});
        }
        // One wake-up for the lot: each feed reads every event after the last it has.
        db("SELECT pg_notify(?, ?)", std::string(postgres::kEventChannel), std::to_string(ids.back()));
    });
    return outcomes;
}

PostgresStore::PostgresStore(const std::string& connection, PostgresOptions options)
    : SqlStore(std::make_unique<postgres::Backend>(connection, options.connections), options.replay_window) {}

void PostgresStore::fence_with(std::shared_ptr<const postgres::LeaderTerm> term) {
    static_cast<postgres::Backend&>(backend()).fence_with(std::move(term));
}

}  // namespace voxa_plena::server
