// The Asaas v3 subset: customers, Pix charges, their QR Code and their status.
#include <regex>

#include "api.hpp"
#include "base64.hpp"
#include "brcode.hpp"
#include "money.hpp"
#include "qr_png.hpp"
#include "query.hpp"
#include "sim_json.hpp"

namespace voxa_plena::sim {
namespace {

using nlohmann::json;

// Not a real key: Pix keys are public, and nothing is ever paid to this one.
constexpr const char* kSimPixKey = "5f0c7a3e-1d2b-4c8e-9a6f-0b1e2d3c4a5b";

// A missing key, or one holding a number, null or object, reads as an empty string, so later
// checks treat it as absent.
std::string text_of(const json& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

bool is_document(const std::string& digits) {
    // Only bare 11- or 14-digit strings pass; input with dots, dashes or slashes is refused.
    if (digits.size() != 11 && digits.size() != 14) return false;
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

bool is_date(const std::string& text) {
    // Checks the digit layout alone; regex_match must cover the whole text, so a trailing time
    // part is refused.
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    return std::regex_match(text, date);
}

// Checks run in a fixed order and only the first failure is reported, so an unknown customer hides
// every other problem in the body.
std::optional<std::string> first_problem(const json& body, bool customer_known) {
    if (!customer_known) return "Cliente inválido ou não informado.";
    if (text_of(body, "billingType") != "PIX") return "O simulador só aceita cobranças Pix.";
    // An absent value, one cents_from_reais cannot read, and zero or negative amounts all get the
    // same message.
    auto cents = body.contains("value") ? gateway::cents_from_reais(body["value"]) : std::nullopt;
    if (!cents || *cents <= 0) return "Informe um valor positivo para a cobrança.";
    if (!is_date(text_of(body, "dueDate"))) return "Informe a data de vencimento no formato AAAA-MM-DD.";
    return std::nullopt;
}

Result<std::string> qr_image(const std::string& payload) {
    auto picture = gateway::qr_png(payload, 6);
    // The QR error text is passed on; on success the PNG bytes are returned as base64.
    if (!picture) return fail(picture.error());
    return gateway::base64_encode(picture.value().png);
}

}  // namespace

SimResponse SimApi::create_customer(const json& body) {
    // A non-object body fails here as a missing name, before the document is looked at.
    if (!body.is_object() || text_of(body, "name").empty()) {
        return asaas_error(400, "invalid_name", "Informe o nome do cliente.");
    }
    if (!is_document(text_of(body, "cpfCnpj"))) {
        return asaas_error(400, "invalid_cpfCnpj", "O CPF/CNPJ informado é inválido.");
    }
    std::string id = ledger_.add_customer();
    return json_response(200, {{"object", "customer"}, {"id", id}, {"name", text_of(body, "name")}});
}

SimResponse SimApi::create_payment(const json& body) {
    // The failure counter is used up before the body is checked, so an injected 503 is spent even
    // on a request that would have been refused.
    if (take_failure(&Behaviour::fail_charges) > 0) {
        return asaas_error(503, "service_unavailable", "Serviço temporariamente indisponível.");
    }
    if (!body.is_object()) return asaas_error(400, "invalid_payment", "O corpo deve ser um objeto JSON.");
    if (auto problem = first_problem(body, ledger_.has_customer(text_of(body, "customer")))) {
        return asaas_error(400, "invalid_payment", *problem);
    }
    auto payment = store_charge(body);
    if (!payment) return asaas_error(500, "qr_code_failed", payment.error());
    // Checked only after store_charge, so the charge stays in the ledger, findable through
    // list_payments, and any auto-pay stays scheduled while the caller sees 502.
    if (take_failure(&Behaviour::fail_charges_after_create) > 0) {
        return asaas_error(502, "bad_gateway", "Resposta perdida depois de criar a cobrança.");
    }
    return json_response(200, payment_json(payment.value()));
}

Result<SimPayment> SimApi::store_charge(const json& body) {
    SimPayment payment = charge_from(body);
    // An empty payload is how charge_from signals that build_br_code failed.
    if (payment.payload.empty()) return fail("Falha ao gerar o código Pix.");
    auto image = qr_image(payment.payload);
    if (!image) return fail("Falha ao gerar o QR Code.");
    payment.encoded_image = image.value();
    // Stored only once both the Pix code and its picture exist, so a failed charge leaves no
    // ledger entry.
    ledger_.add_payment(payment);
    if (auto delay = behaviour().auto_pay_ms; delay > 0) {
        // The task captures the id, not the payment, and calls pay later from the scheduler; pay's
        // answer, such as a 409 when the charge was already paid by hand, is discarded.
        scheduler_.after(std::chrono::milliseconds(delay), [this, id = payment.id] { pay(id); });
    }
    return payment;
}

SimPayment SimApi::charge_from(const json& body) {
    SimPayment payment;
    payment.id = ledger_.next_payment_id();
    payment.customer = text_of(body, "customer");
    // Dereferenced unchecked: first_problem must already have accepted value, as create_payment
    // ensures.
    payment.value_cents = *gateway::cents_from_reais(body["value"]);
    payment.due_date = text_of(body, "dueDate");
    payment.external_reference = text_of(body, "externalReference");
    payment.description = text_of(body, "description");
    payment.date_created = timestamp_now();
    gateway::BrCode code{kSimPixKey, "", payment.value_cents, "VOXA PIX SIMULADOR", "SAO PAULO", {}};
    // The txid is the payment id with underscores removed, e.g. pay_12 gives pay12.
    for (char c : payment.id) {
        if (c != '_') code.txid += c;
    }
    auto built = gateway::build_br_code(code);
    payment.payload = built ? built.value() : "";
    return payment;
}

SimResponse SimApi::list_payments(const std::string& query) {
    auto reference = query_value(query, "externalReference");
    // With no externalReference every payment is listed; a reference that matches nothing still
    // gets an empty list, not a 404.
    auto found = reference ? ledger_.payments_with_reference(*reference) : ledger_.payments();
    json data = json::array();
    for (const auto& payment : found) data.push_back(payment_json(payment));
    // No paging: hasMore is always false and limit equals the number returned.
    return json_response(200, {{"object", "list"},
                               {"hasMore", false},
                               {"totalCount", data.size()},
                               {"limit", data.size()},
                               {"offset", 0},
                               {"data", data}});
}

SimResponse SimApi::get_payment(const std::string& id) {
    auto payment = ledger_.payment(id);
    if (!payment) return asaas_error(404, "not_found", "Cobrança não encontrada.");
    return json_response(200, payment_json(*payment));
}

SimResponse SimApi::get_qr_code(const std::string& id) {
    auto payment = ledger_.payment(id);
    if (!payment) return asaas_error(404, "not_found", "Cobrança não encontrada.");
    return json_response(200, {{"encodedImage", payment->encoded_image},
                               {"payload", payment->payload},
                               {"expirationDate", payment->due_date + " 23:59:59"}});
}

}  // namespace voxa_plena::sim
