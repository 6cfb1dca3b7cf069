/*
 * Turns Asaas answers into short Portuguese texts for an operator. failure_text picks a fixed
 * message by HTTP status. For some statuses it adds the errors[].description strings that
 * described_errors pulls from the JSON body. Every text taken from the gateway passes through
 * sanitize_gateway_text, which blanks control characters, masks the API key, masks digit runs long
 * enough to be a CPF or CNPJ, and caps the length, in that order.
 */
#include "asaas_failure.hpp"

#include <nlohmann/json.hpp>

namespace voxa_plena::gateway {
namespace {

constexpr size_t kMaxShown = 300;

std::string without_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a run of digits, with the punctuation of CPF and CNPJ between them, ends; counts its digits.
size_t document_run_end(const std::string& text, size_t from, int& digits) {
    size_t end = from;
    digits = 0;
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (is_digit(c)) {
            ++digits;
        } else if (digits == 0 || (c != '.' && c != '-' && c != '/')) {
            break;
        }
    }
    return end;
}

// Eleven or more digits in one run read as a CPF or CNPJ.
std::string without_document_numbers(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int digits = 0;
        size_t end = document_run_end(text, i, digits);
        // No digit starts at i, so the character is copied as it is.
        if (end == i) {
            out += text[i++];
            continue;
        }
        // Example: "CPF 123.456.789-09" keeps "CPF " and becomes "CPF ***", while a run such as
        // "12345" has only 5 digits and is kept.
        out += digits >= 11 ? std::string("***") : text.substr(i, end - i);
        i = end;
    }
    return out;
}

// Cuts at a character boundary so a UTF-8 sequence is never split.
std::string shortened(std::string text) {
    if (text.size() <= kMaxShown) return text;
    size_t cut = kMaxShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

std::string described_errors(std::string_view body, std::string_view secret) {
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an object, so a
    // malformed body answers an empty string.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("errors") || !parsed["errors"].is_array()) return {};
    std::string joined;
    for (const auto& error : parsed["errors"]) {
        if (!error.is_object() || !error.contains("description") || !error["description"].is_string()) continue;
        if (!joined.empty()) joined += "; ";
        joined += error["description"].get<std::string>();
    }
    return sanitize_gateway_text(joined, secret);
}

std::string with_details(const std::string& text, const std::string& details) {
    return details.empty() ? text : text + " (" + details + ")";
}

}  // namespace

std::string sanitize_gateway_text(std::string_view text, std::string_view secret) {
    std::string plain;
    for (char c : text) plain += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    // The key is masked before the digit pass, so a key that contains digits is removed whole.
    // Shortening comes last, so the cap applies to the already masked text.
    return shortened(without_document_numbers(without_secret(plain, secret)));
}

std::string failure_text(long status, std::string_view body, std::string_view secret) {
    std::string details = described_errors(body, secret);
    // 401 and 429 ignore the body's details, and any status of 500 or more answers the fixed
    // unavailable text. Example: status 400 with {"errors":[{"description":"x"}]} answers "o Asaas
    // recusou o pedido: x".
    if (status == 401) return "chave do Asaas recusada; confira a chave de API configurada no servidor";
    if (status == 403) return with_details("chave do Asaas sem permissão para esta operação", details);
    if (status == 404) return with_details("cobrança ou cliente não encontrado no Asaas", details);
    if (status == 429) return "limite de requisições do Asaas atingido; tente de novo em instantes";
    if (status >= 500) return std::string(kGatewayUnavailable);
    if (!details.empty()) return "o Asaas recusou o pedido: " + details;
    return "o Asaas recusou o pedido (HTTP " + std::to_string(status) + ")";
}

std::string unexpected_answer_text(std::string_view what_is_missing) {
    return "resposta inesperada do Asaas: " + std::string(what_is_missing);
}

}  // namespace voxa_plena::gateway
