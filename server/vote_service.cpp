#include "vote_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "events.hpp"
#include "requests.hpp"
#include "round_timing.hpp"
#include "secrets.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

constexpr const char* kGatewayDown = "não foi possível gerar o Pix agora; tente de novo em instantes";
constexpr long long kPendingMinAgeMs = 2000;  // its webhook usually comes first
constexpr size_t kRefundBatch = 100;

void log_error(const std::string& what) { std::fprintf(stderr, "voxa-server: %s\n", redact_digits(what).c_str()); }

HttpAnswer gateway_down(const std::string& what) {
    log_error(what);
    return error_answer(502, kGatewayDown);
}

// A view read earlier, at a later moment: until the next change only the clock moves.
RoundView view_at(RoundView view, long long at) {
    bool open = view.round && view.round->status == "open";
    view.remaining_ms = open ? remaining_ms(RoundTiming{view.round->started_at, view.round->duration_ms}, at) : 0;
    return view;
}

}  // namespace

std::string pix_due_date(long long now_ms) {
    using namespace std::chrono;
    auto brasilia = sys_days{floor<days>(sys_time<milliseconds>(milliseconds(now_ms)) - hours(3))} + days(1);
    year_month_day date{brasilia};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string redact_digits(const std::string& text) {
    std::string out = text;
    size_t run = 0;
    for (size_t i = 0; i <= out.size(); ++i) {
        bool digit = i < out.size() && out[i] >= '0' && out[i] <= '9';
        if (digit) {
            ++run;
            continue;
        }
        if (run >= 11) out.replace(i - run, run, run, '*');
        run = 0;
    }
    return out;
}

VoteService::VoteService(Store& store, Publisher& publisher, GroupCommit& confirmations, gateway::Gateway& gateway,
                         Background background, Clock clock, VoteOptions options)
    : store_(store),
      publisher_(publisher),
      confirmations_(confirmations),
      gateway_(gateway),
      background_(std::move(background)),
      clock_(std::move(clock)),
      options_(std::move(options)) {}

// Read again only after a change was applied; the generation is taken before the read, so a
// change landing during it makes the next caller read once more. The read itself runs outside the
// lock: a network thread answering from memory never waits behind it.
std::optional<RoundView> VoteService::current_round(bool read) {
    long long at = now();
    unsigned long long generation = 0;
    {
        std::lock_guard lock(round_mutex_);
        generation = publisher_.generation();
        if (round_cache_.view && round_cache_.generation == generation) return view_at(*round_cache_.view, at);
        if (!read) return std::nullopt;
    }
    RoundView fresh = store_.current_round(at);
    std::lock_guard lock(round_mutex_);
    if (!round_cache_.view || round_cache_.generation <= generation) {
        round_cache_.view = fresh;
        round_cache_.generation = generation;
        round_cache_.answered_at = -1;
    }
    return view_at(std::move(fresh), at);
}

RoundView VoteService::current_round() { return *current_round(true); }

// The same text for every request within one millisecond of the same round.
std::optional<HttpAnswer> VoteService::answer_round(bool read) {
    long long at = now();
    auto view = current_round(read);
    if (!view) return std::nullopt;
    std::lock_guard lock(round_mutex_);
    if (round_cache_.answered_at != at || !round_cache_.body) {
        json answer{{"round", public_round_json(*view)},
                    {"remainingMs", view->live() ? view->remaining_ms : 0},
                    {"score", score_json(view->score)}};
        round_cache_.body = std::make_shared<const std::string>(answer.dump());
        round_cache_.answered_at = at;
    }
    return HttpAnswer{200, "application/json", round_cache_.body, {{"cache-control", "no-store"}}};
}

HttpAnswer VoteService::round_answer() { return *answer_round(true); }

std::optional<HttpAnswer> VoteService::round_answer_from_memory() { return answer_round(false); }

void VoteService::checkout(const json& body, Reply reply) {
    auto request = read_vote_request(body, options_.max_reais);
    if (!request) return reply(error_answer(400, request.error()));
    RoundView view = current_round();
    if (!view.live()) return reply(error_answer(409, "nenhuma rodada aberta"));
    if (view.remaining_ms <= options_.checkout_close_ms) {
        return reply(error_answer(409, "a rodada está no fim; espere a próxima para votar"));
    }
    background_([this, request = request.value(), round_id = view.round->id, reply = std::move(reply)] {
        answer_with(reply, [&] { return create_charge(request, round_id); });
    });
}

Result<std::string> VoteService::customer_id(const VoteRequest& request, const std::string& cpf_hash) {
    if (auto known = store_.customer_for(cpf_hash)) return *known;
    auto created = gateway_.create_customer(gateway::Customer{request.voter_name, request.voter_cpf});
    if (created) store_.remember_customer(cpf_hash, created.value());
    return created;
}

// Runs on a worker: three gateway calls, then the pending payment with the round open at checkout.
HttpAnswer VoteService::create_charge(const VoteRequest& request, const std::string& round_id) {
    std::string cpf_hash = keyed_hash_hex(options_.cpf_key, request.voter_cpf);
    auto customer = customer_id(request, cpf_hash);
    if (!customer) return gateway_down("cliente no gateway: " + customer.error());
    const long long amount_cents = cents_for_reais(request.reais);
    NewPayment payment{random_id("p_"), {},           round_id, now(), request.voter_name,
                       request.voxa,    amount_cents, cpf_hash, false};
    auto charge = gateway_.create_pix_charge(
        gateway::ChargeRequest{customer.value(), payment.amount_cents, pix_due_date(payment.created_at), payment.id,
                               "Voxa Plena: " + std::to_string(request.reais) + " votos"});
    if (!charge) return gateway_down("cobrança no gateway: " + charge.error());
    auto qr = gateway_.pix_qr_code(charge.value().id);
    if (!qr) return gateway_down("QR Code no gateway: " + qr.error());
    payment.charge_id = charge.value().id;
    store_.create_payment(payment);
    return json_answer(201, {{"id", payment.id},
                             {"votes", request.reais},
                             {"voxa", request.voxa},
                             {"status", "pending"},
                             {"pix", {{"image", qr.value().encoded_image}, {"payload", qr.value().payload}}}});
}

HttpAnswer VoteService::vote_status(const std::string& payment_id) {
    auto status = store_.payment_status(payment_id);
    if (!status) return error_answer(404, "pagamento não encontrado");
    return json_answer(200, {{"id", payment_id}, {"status", *status}});
}

ConfirmOutcome VoteService::confirm(const gateway::WebhookEvent& event) {
    return publisher_.apply_heard([&] { return store_.confirm_payment(event, now()); });
}

// Answered after its transaction commits, so a 200 means the vote is stored; the gateway retries otherwise.
void VoteService::webhook(const std::string& token, const std::string& expected_token, const std::string& body,
                          Reply reply) {
    if (!gateway::webhook_token_matches(token, expected_token)) {
        return reply(error_answer(401, "token do webhook recusado"));
    }
    auto event = gateway::parse_webhook(body);
    if (!event) return reply(error_answer(400, event.error()));
    confirmations_.submit(std::move(event).value(),
                          [this, reply = std::move(reply)](const std::optional<ConfirmOutcome>& outcome) {
                              if (outcome) ++webhooks_;
                              reply(outcome ? json_answer(200, {{"received", true}})
                                            : error_answer(500, "erro interno; tente de novo em instantes"));
                          });
}

Activity VoteService::activity() const { return Activity{webhooks_, pending_checks_, refund_passes_}; }

void VoteService::advance_clock() {
    publisher_.apply([&] { return store_.advance_clock(now(), options_.loop_exposure_ms); });
}

// One check at a time: a slow gateway makes the walk slower, never a pile of overlapping ones.
void VoteService::check_pending() {
    if (checking_.exchange(true)) return;
    std::vector<PendingPayment> pending;
    try {
        std::lock_guard lock(check_mutex_);
        long long before = now() - kPendingMinAgeMs;
        pending = store_.pending_payments(pending_cursor_, before, options_.pending_batch);
        if (pending.size() < options_.pending_batch) {
            // The end of the walk: this batch goes on with the oldest ones again.
            auto again = store_.pending_payments(PendingCursor{}, before, options_.pending_batch - pending.size());
            std::erase_if(again, [&](const PendingPayment& p) {
                return std::any_of(pending.begin(), pending.end(), [&](const auto& q) { return q.id == p.id; });
            });
            pending.insert(pending.end(), again.begin(), again.end());
        }
        pending_cursor_ =
            pending.empty() ? PendingCursor{} : PendingCursor{pending.back().created_at, pending.back().id};
    } catch (...) {
        checking_ = false;
        throw;
    }
    work_through(std::move(pending), checking_, &VoteService::check_one, "consulta de pagamento: ", pending_checks_);
}

// Each payment in turn on the background pool; `busy` is cleared once the last one is done.
void VoteService::work_through(std::vector<PendingPayment> payments, std::atomic<bool>& busy,
                               void (VoteService::*each)(const PendingPayment&), const char* what,
                               std::atomic<long long>& passes) {
    if (payments.empty()) {
        ++passes;
        busy = false;
        return;
    }
    background_([this, payments = std::move(payments), &busy, each, what, &passes] {
        for (const PendingPayment& payment : payments) {
            try {
                (this->*each)(payment);
            } catch (const std::exception& failure) {
                log_error(what + std::string(failure.what()));
            }
        }
        ++passes;
        busy = false;
    });
}

// The check's own event id: one per charge and status, so it applies once like any webhook. A
// charge past its due date unpaid is expired and asked about no more; a webhook may still count it.
void VoteService::check_one(const PendingPayment& payment) {
    auto info = gateway_.payment(payment.charge_id);
    if (!info) return log_error("consulta de pagamento: " + info.error());
    if (info.value().status == "OVERDUE") {
        store_.move_payment(payment.id, "pending", "expired");
        return;
    }
    if (!gateway::is_paid_status(info.value().status)) return;
    confirm(gateway::WebhookEvent{"check:" + payment.charge_id + ":" + info.value().status, "PAYMENT_RECEIVED",
                                  info.value()});
}

void VoteService::refund_late() {
    if (refunding_.exchange(true)) return;
    std::vector<PendingPayment> due;
    try {
        due = store_.refunds_due(options_.auto_refund, kRefundBatch);
    } catch (...) {
        refunding_ = false;
        throw;
    }
    work_through(std::move(due), refunding_, &VoteService::refund_one, "devolução: ", refund_passes_);
}

// The charge's status at the gateway decides, so a refund sent before a restart, or by another
// instance, is never sent twice: only a charge still paid is refunded.
void VoteService::refund_one(const PendingPayment& payment) {
    store_.move_payment(payment.id, "late", "refund-pending");
    auto info = gateway_.payment(payment.charge_id);
    if (!info) return log_error("devolução: " + info.error());
    std::string status = info.value().status;
    if (gateway::is_paid_status(status)) {
        auto refunded = gateway_.refund(payment.charge_id);
        if (!refunded) return log_error("devolução: " + refunded.error());
        status = refunded.value().status;
    }
    if (gateway::is_refunded_status(status)) store_.move_payment(payment.id, "refund-pending", "refunded");
}

Result<Done> VoteService::request_refund(const std::string& payment_id) {
    if (!store_.move_payment(payment_id, "late", "refund-pending")) {
        return fail("esse pagamento não está esperando devolução");
    }
    refund_late();
    return Done{};
}

}  // namespace voxa_plena::server
