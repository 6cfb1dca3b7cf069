#pragma once
// Portuguese texts for what went wrong with Asaas, fit to show an operator: never the key, never a CPF.
#include <string>
#include <string_view>

namespace voxa_plena::gateway {

inline constexpr std::string_view kGatewayUnavailable = "gateway de pagamento indisponível; tente de novo em instantes";

// Control characters, CPF/CNPJ-like digit runs and the secret removed; at most a short paragraph.
std::string sanitize_gateway_text(std::string_view text, std::string_view secret);

// The text for an answer with status 400 or above; Asaas's own errors[].description are kept, sanitised.
std::string failure_text(long status, std::string_view body, std::string_view secret);

// The text for an answer that lacks what the call relies on.
std::string unexpected_answer_text(std::string_view what_is_missing);

}  // namespace voxa_plena::gateway
