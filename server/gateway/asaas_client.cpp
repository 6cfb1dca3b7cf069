// Asaas v3 over libcurl. Reads (GET) retry with exponential back-off on transport errors, 429 and 5xx.
// Creations have no idempotency key at Asaas, so they are sent again only when they surely did not
// take effect: nothing left this machine, or Asaas answered 429. After a 5xx a charge is first
// looked up by its externalReference and sent again only when absent; after a timeout or a broken
// connection it is looked up and never sent again, because the first request may still be running.
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "asaas_failure.hpp"
#include "gateway.hpp"
#include "http.hpp"
#include "money.hpp"

namespace voxa_plena::gateway {
namespace {

using nlohmann::json;

constexpr std::string_view kUserAgent = "voxa-plena-vote-server/1";

std::chrono::milliseconds backoff_delay(int attempt) {
    // The shift stops at 4 and the delay at 3000 ms: attempts 1 to 4 wait 200, 400, 800 and 1600
    // ms, and attempt 5 onward gets 3200 ms, which is cut to 3000.
    auto delay = std::chrono::milliseconds(200) * (1 << std::min(attempt - 1, 4));
    return std::min(delay, std::chrono::milliseconds(3000));
}

bool is_success(const HttpOutcome& outcome) { return outcome.status >= 200 && outcome.status < 300; }

bool is_retryable(const HttpOutcome& outcome) {
    // Status 0 means no HTTP answer came back at all.
    return outcome.status == 0 || outcome.status == 429 || outcome.status >= 500;
}

// Nothing was created: nothing left, or Asaas refused it for the rate.
bool surely_not_applied(const HttpOutcome& outcome) {
    // A lost request that was never sent, or a 429, is the only case where a repeated POST cannot
    // create a second object.
    return (outcome.status == 0 && !outcome.sent) || outcome.status == 429;
}

// Gateway ids go into paths, so only the characters Asaas uses in them are accepted.
bool is_safe_id(std::string_view id) {
    // Only letters, digits, '_' and '-' are allowed, up to 64 characters, so an id cannot add path
    // segments or a query to the URL.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> text_field(const json& object, const char* key) {
    // A missing key, a non-string value or a non-object, including the discarded value from a
    // failed parse, all give nullopt.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
    return object[key].get<std::string>();
}

std::string text_or_empty(const json& object, const char* key) { return text_field(object, key).value_or(""); }

Result<Charge> charge_from(const json& answer) {
    auto id = text_field(answer, "id");
    if (!id) return fail(unexpected_answer_text("cobrança sem id"));
    return Charge{*id, text_or_empty(answer, "status")};
}

Result<PaymentInfo> payment_from(const json& answer) {
    auto id = text_field(answer, "id");
    // The amount goes through cents_from_reais, and a missing or unconvertible value fails the
    // whole answer along with a missing id.
    auto cents = answer.is_object() && answer.contains("value") ? cents_from_reais(answer["value"]) : std::nullopt;
    if (!id || !cents) return fail(unexpected_answer_text("cobrança sem id ou valor"));
    return PaymentInfo{*id, text_or_empty(answer, "status"), *cents, text_or_empty(answer, "externalReference")};
}

Result<PixQrCode> qr_code_from(const json& answer) {
    auto image = text_field(answer, "encodedImage");
    auto payload = text_field(answer, "payload");
    if (!image || !payload) return fail(unexpected_answer_text("QR Code sem imagem ou código copia e cola"));
    return PixQrCode{*image, *payload, text_or_empty(answer, "expirationDate")};
}

class AsaasClient final : public Gateway {
public:
    explicit AsaasClient(AsaasSettings settings) : settings_(std::move(settings)) {}

    Result<std::string> create_customer(const Customer& customer) override {
        auto answer = create("/customers", json{{"name", customer.name}, {"cpfCnpj", customer.cpf}});
        if (!answer) return fail(answer.error());
        auto id = text_field(answer.value(), "id");
        if (!id) return fail(unexpected_answer_text("cliente sem id"));
        return *id;
    }

    Result<Charge> create_pix_charge(const ChargeRequest& request) override {
        if (auto refused = check_ready()) return fail(*refused);
        HttpRequest post = build("POST", "/payments", charge_body(request).dump());
        // Example: a 5xx that was sent looks up the charge and returns it if found; if absent, the
        // request is retried after back-off. A 429 skips the lookup and retries.
        for (int attempt = 1;; ++attempt) {
            HttpOutcome outcome = http_exchange(post);
            if (is_success(outcome)) return charge_from(parsed(outcome.body));
            if (!is_retryable(outcome)) return fail(failure_text(outcome.status, outcome.body, settings_.api_key));
            if (!surely_not_applied(outcome)) {
                auto found = find_charge(request.external_reference);
                // A failed lookup or a found charge ends the loop. After a timeout (status 0 that
                // was sent), an absent charge also ends it, through settled, as unavailable.
                if (!found || found.value() || outcome.status == 0) return settled(std::move(found));
            }
            // attempt counts requests sent, so max_attempts bounds the POSTs and never the lookups
            // between them.
            if (attempt >= settings_.max_attempts) return fail(std::string(kGatewayUnavailable));
            std::this_thread::sleep_for(backoff_delay(attempt));
        }
    }

    Result<PixQrCode> pix_qr_code(const std::string& charge_id) override {
        if (!is_safe_id(charge_id)) return fail(invalid_id_text());
        auto answer = read("/payments/" + charge_id + "/pixQrCode");
        if (!answer) return fail(answer.error());
        return qr_code_from(answer.value());
    }

    Result<PaymentInfo> payment(const std::string& charge_id) override {
        if (!is_safe_id(charge_id)) return fail(invalid_id_text());
        auto answer = read("/payments/" + charge_id);
        if (!answer) return fail(answer.error());
        return payment_from(answer.value());
    }

    // Like any creation, sent again only when it surely did not take effect; a refund that may
    // have landed shows up in the charge's status at the next look.
    Result<PaymentInfo> refund(const std::string& charge_id) override {
        if (!is_safe_id(charge_id)) return fail(invalid_id_text());
        // Sent through create, so it is repeated only on status 0 before sending or on 429.
        auto answer = create("/payments/" + charge_id + "/refund", json::object());
        if (!answer) return fail(answer.error());
        return payment_from(answer.value());
    }

private:
    static std::string invalid_id_text() { return "identificador de cobrança inválido"; }

    // Parses without throwing; a bad body yields a discarded value that the field readers treat as
    // having no fields.
    static json parsed(const std::string& body) { return json::parse(body, nullptr, false); }

    static json charge_body(const ChargeRequest& request) {
        return json{{"customer", request.customer_id},
                    {"billingType", "PIX"},
                    {"value", reais_json(request.value_cents)},
                    {"dueDate", request.due_date},
                    {"externalReference", request.external_reference},
                    {"description", request.description}};
    }

    // A lookup that found nothing after a lost answer: the first request may still land, so no resend.
    static Result<Charge> settled(Result<std::optional<Charge>> found) {
        if (!found) return fail(found.error());
        if (!found.value()) return fail(std::string(kGatewayUnavailable));
        return *found.value();
    }

    std::optional<std::string> check_ready() const {
        if (!is_safe_base_url(settings_.base_url)) {
            return "endereço do Asaas recusado: use https (http só para 127.0.0.1)";
        }
        if (settings_.api_key.empty()) return "chave do Asaas não configurada";
        return std::nullopt;
    }

    HttpRequest build(std::string method, const std::string& path, std::string body) const {
        HttpRequest request;
        request.method = std::move(method);
        request.url = settings_.base_url + path;
        // The key travels in the access_token header on every request.
        request.headers = {"access_token: " + settings_.api_key, "User-Agent: " + std::string(kUserAgent),
                           "Accept: application/json", "Content-Type: application/json"};
        request.body = std::move(body);
        request.connect_timeout_ms = settings_.connect_timeout_ms;
        request.total_timeout_ms = settings_.total_timeout_ms;
        return request;
    }

    Result<json> answer_of(const HttpOutcome& outcome) const {
        // A transport failure reaches callers only as the shared unavailable text.
        if (outcome.status == 0) return fail(std::string(kGatewayUnavailable));
        if (!is_success(outcome)) return fail(failure_text(outcome.status, outcome.body, settings_.api_key));
        json answer = parsed(outcome.body);
        if (!answer.is_object()) return fail(unexpected_answer_text("o corpo não é um objeto JSON"));
        return answer;
    }

    Result<json> read(const std::string& path) {
        if (auto refused = check_ready()) return fail(*refused);
        HttpRequest get = build("GET", path, "");
        HttpOutcome outcome = http_exchange(get);
        // Up to max_attempts exchanges in all: with 3, a failing read is sent three times, with
        // waits of 200 and 400 ms between.
        for (int attempt = 1; is_retryable(outcome) && attempt < settings_.max_attempts; ++attempt) {
            std::this_thread::sleep_for(backoff_delay(attempt));
            outcome = http_exchange(get);
        }
        return answer_of(outcome);
    }

    Result<json> create(const std::string& path, const json& body) {
        if (auto refused = check_ready()) return fail(*refused);
        HttpRequest post = build("POST", path, body.dump());
        HttpOutcome outcome = http_exchange(post);
        // Unlike reads, a 5xx or a sent-then-lost request is not repeated here, because it may
        // have taken effect.
        for (int attempt = 1; surely_not_applied(outcome) && attempt < settings_.max_attempts; ++attempt) {
            std::this_thread::sleep_for(backoff_delay(attempt));
            outcome = http_exchange(post);
        }
        return answer_of(outcome);
    }

    Result<std::optional<Charge>> find_charge(const std::string& external_reference) {
        // The reference is encoded before going into the query string, and the result is read
        // through read, so it gets the read retries.
        auto answer = read("/payments?externalReference=" + url_component(external_reference));
        if (!answer) return fail(answer.error());
        // A missing data field becomes null and fails the array check.
        const json& data = answer.value().contains("data") ? answer.value()["data"] : json();
        if (!data.is_array()) return fail(unexpected_answer_text("lista de cobranças sem data"));
        // No match gives an empty optional, and with several matches only the first is used.
        if (data.empty()) return std::optional<Charge>{};
        auto charge = charge_from(data.front());
        if (!charge) return fail(charge.error());
        return std::optional<Charge>{charge.value()};
    }

    AsaasSettings settings_;
};

}  // namespace

// Returns the client behind the Gateway interface, owning its settings.
std::unique_ptr<Gateway> make_asaas_client(AsaasSettings settings) {
    return std::make_unique<AsaasClient>(std::move(settings));
}

}  // namespace voxa_plena::gateway
