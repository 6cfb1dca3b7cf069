#pragma once
// The payment gateway as the vote server sees it: Pix charges and their confirmation.
// AsaasClient speaks the Asaas v3 API over HTTP; tests may inject another implementation.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace voxa_plena::gateway {

struct Customer {
    std::string name;
    std::string cpf;  // 11 digits, already validated
};

struct ChargeRequest {
    std::string customer_id;
    long long value_cents = 0;       // whole reais times 100
    std::string due_date;            // YYYY-MM-DD
    std::string external_reference;  // the vote server's payment id
    std::string description;
};

struct Charge {
    std::string id;      // the gateway's payment id
    std::string status;  // PENDING, RECEIVED, CONFIRMED, OVERDUE, REFUNDED, ...
};

struct PixQrCode {
    std::string encoded_image;  // base64 PNG
    std::string payload;        // copy-and-paste code
    std::string expiration_date;
};

struct PaymentInfo {
    std::string id;
    std::string status;
    long long value_cents = 0;
    std::string external_reference;
};

// RECEIVED, CONFIRMED and RECEIVED_IN_CASH mean the money is in.
bool is_paid_status(std::string_view status);
// REFUNDED: the money went back. REFUND_REQUESTED and REFUND_IN_PROGRESS: it is on its way.
bool is_refunded_status(std::string_view status);
bool is_refund_under_way(std::string_view status);

class Gateway {
public:
    virtual ~Gateway() = default;
    virtual Result<std::string> create_customer(const Customer& customer) = 0;  // answers the customer id
    virtual Result<Charge> create_pix_charge(const ChargeRequest& request) = 0;
    virtual Result<PixQrCode> pix_qr_code(const std::string& charge_id) = 0;
    virtual Result<PaymentInfo> payment(const std::string& charge_id) = 0;
    // Gives the whole value of a paid charge back; answers the charge as the gateway then has it.
    virtual Result<PaymentInfo> refund(const std::string& charge_id) = 0;
};

struct AsaasSettings {
    std::string base_url;  // e.g. https://api.asaas.com/v3 or the simulator's http://127.0.0.1:<port>/v3
    std::string api_key;   // sent in the access_token header, never logged
    long connect_timeout_ms = 5000;
    long total_timeout_ms = 15000;
    int max_attempts = 3;  // for idempotent calls, with exponential back-off on 5xx and transport errors
};

std::unique_ptr<Gateway> make_asaas_client(AsaasSettings settings);

// One webhook delivery.
struct WebhookEvent {
    std::string event_id;  // "id" of the delivery; the same event delivered twice keeps it
    std::string event;     // PAYMENT_RECEIVED, PAYMENT_CONFIRMED, ...
    PaymentInfo payment;
};

Result<WebhookEvent> parse_webhook(std::string_view body);

// Constant-time comparison of the asaas-access-token header with the configured token.
bool webhook_token_matches(std::string_view given, std::string_view expected);

// What the server knows of the payment a webhook names, read inside the transaction that applies it.
struct KnownPayment {
    std::string status;  // "pending", "confirmed", "expired", or one of the late ones (see store_rules)
    long long amount_cents = 0;
    bool round_open = false;  // the round the payment was created in is still open
};

enum class WebhookAction {
    ignore_other_event,  // not a payment-received event
    ignore_duplicate,    // this event id was applied before
    ignore_unknown,      // no payment of ours with that gateway id
    reject_amount,       // the amount differs from what was charged: recorded, never counted
    already_confirmed,   // the payment counted already (another event, or the background check)
    confirm,             // count the votes into the payment's round
    confirm_late,        // paid after its round ended: recorded as late, counted nowhere
};

WebhookAction decide_webhook(const WebhookEvent& event, const std::optional<KnownPayment>& known,
                             bool event_seen_before);

}  // namespace voxa_plena::gateway
