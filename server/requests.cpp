/*
 * Turns the JSON bodies of vote and session requests into checked values. Each reader takes one
 * field and returns either the value or a message that names what was expected and quotes what
 * arrived. read_vote_request and read_session_body fetch each field through field(), run the
 * readers in a fixed order and stop at the first failure, so a client sees one error at a time.
 * Numbers pass through whole_number, which accepts integral floats such as 5.0 and clamps huge
 * magnitudes, so the range checks refuse them rather than misreading them.
 */
#include "requests.hpp"

#include <algorithm>
#include <cmath>

#include "cpf.hpp"
#include "text_checks.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

// Returns a reference to a function-local static null rather than a temporary, so callers may keep
// the reference. A missing key and a body that is not an object both look like an explicit null to
// the readers.
const json& field(const json& body, const char* name) {
    static const json missing;
    if (!body.is_object()) return missing;
    auto it = body.find(name);
    return it == body.end() ? missing : *it;
}

// A JSON number with no fractional part, or nullopt. Magnitudes past ±1e15 read as ±1e15, so a
// huge value is refused by its range check ("valor máximo"), never read wrapped around.
std::optional<long long> whole_number(const json& value) {
    // 1e15 fits easily in a long long and stays below the largest integer a double holds exactly,
    // so the clamped float path converts without loss.
    constexpr long long kLargest = 1'000'000'000'000'000;
    // Unsigned values are tested first because nlohmann also reports an unsigned number as an
    // integer. Reading a value above the long long maximum through the signed branch would wrap,
    // so only the upper bound is applied here.
    if (value.is_number_unsigned())
        return static_cast<long long>(std::min<unsigned long long>(value.get<unsigned long long>(), kLargest));
    if (value.is_number_integer()) return std::clamp<long long>(value.get<long long>(), -kLargest, kLargest);
    if (!value.is_number_float()) return std::nullopt;
    double number = value.get<double>();
    // Rejects NaN, infinities and any fraction: 12.5 fails, while 12.0 reads as 12. The clamp then
    // keeps the cast to long long defined.
    if (!std::isfinite(number) || std::floor(number) != number) return std::nullopt;
    return static_cast<long long>(std::clamp(number, -1e15, 1e15));
}

// A null (absent) label keeps the caller's default. Anything else must be a string with a
// printable length of 1 to 12. A non-string, or a string printable_length refuses, has no length
// and fails with the same message.
Result<std::string> read_label(const json& value, const std::string& fallback) {
    if (value.is_null()) return fallback;
    auto length = value.is_string() ? printable_length(value.get<std::string>()) : std::nullopt;
    if (!length || *length < 1 || *length > 12) {
        return fail("rótulo esperado texto de 1 a 12 caracteres; recebido " + received(value));
    }
    return value.get<std::string>();
}

}  // namespace

// The replace error handler substitutes invalid UTF-8 instead of throwing, so quoting a malformed
// string never aborts the building of the error message.
std::string received(const json& value) {
    return value.is_null() ? "vazio" : value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::string> read_voxa(const json& value) {
    // Comparing the JSON value with string literals means a number or object simply fails to match
    // rather than throwing.
    if (value == "left" || value == "right" || value == "nulo") return value.get<std::string>();
    return fail("voxa esperada left, right ou nulo; recebido " + received(value));
}

// Checks run in order: whole number, then the floor kMinReais, then the caller's cap. With
// max_reais 1000, both 5000 and 1e20 end with the "valor máximo R$ 1000" message, the second
// because whole_number clamps it to 1e15.
Result<long long> read_reais(const json& value, long long max_reais) {
    auto reais = whole_number(value);
    if (!reais) return fail("só real inteiro conta voto; recebido " + received(value));
    if (*reais < kMinReais) {
        return fail("valor mínimo R$ " + std::to_string(kMinReais) + "; recebido " + received(value));
    }
    if (*reais > max_reais) {
        return fail("valor máximo R$ " + std::to_string(max_reais) + "; recebido " + received(value));
    }
    return *reais;
}

Result<std::string> read_voter_name(const json& value) {
    if (!value.is_string()) return fail("informe o nome de quem vota");
    // Trimming comes before measuring, so a name of only blanks counts as empty and gets the same
    // message as a missing name. A nullopt from printable_length marks characters it refuses.
    std::string name = trim_blanks(value.get<std::string>());
    auto length = printable_length(name);
    if (!length) return fail("nome com caracteres inválidos");
    if (*length == 0) return fail("informe o nome de quem vota");
    if (*length > kMaxNameChars) return fail("nome com no máximo 40 caracteres");
    return name;
}

// The number itself is personal data: the message never repeats it.
Result<std::string> read_voter_cpf(const json& value) {
    // is_valid_cpf alone decides acceptance, and the text is returned exactly as sent.
    if (!value.is_string() || !is_valid_cpf(value.get<std::string>())) return fail("CPF inválido");
    return value.get<std::string>();
}

// Fields are checked in the order voxa, reais, voterName, voterCpf. Error{...} rewraps each
// reader's message into this function's Result type.
Result<VoteRequest> read_vote_request(const json& body, long long max_reais) {
    if (!body.is_object()) return fail("corpo esperado objeto JSON");
    auto voxa = read_voxa(field(body, "voxa"));
    if (!voxa) return Error{voxa.error()};
    auto reais = read_reais(field(body, "reais"), max_reais);
    if (!reais) return Error{reais.error()};
    auto name = read_voter_name(field(body, "voterName"));
    if (!name) return Error{name.error()};
    auto cpf = read_voter_cpf(field(body, "voterCpf"));
    if (!cpf) return Error{cpf.error()};
    return VoteRequest{voxa.value(), reais.value(), name.value(), cpf.value()};
}

Result<long long> read_duration_ms(const json& value) {
    auto ms = whole_number(value);
    // Only whole minutes from 1 to 60 pass. 420000 (7 min) is accepted, 90000 fails the % 60000
    // test, and 0 or 3660000 fail the range. A missing value is null, has no whole number and
    // fails too.
    if (!ms || *ms < 60000 || *ms > 3600000 || *ms % 60000 != 0) {
        return fail("duração esperada inteiro 1–60 min; recebido " + received(value));
    }
    return *ms;
}

Result<bool> read_loop(const json& value) {
    if (!value.is_boolean()) return fail("loop esperado verdadeiro ou falso; recebido " + received(value));
    return value.get<bool>();
}

// Starts from SessionSettings defaults, so absent labels keep them. durationMs has no fallback
// here and must be sent.
Result<SessionSettings> read_session_body(const json& body) {
    if (!body.is_object()) return fail("corpo esperado objeto JSON");
    SessionSettings session;
    auto left = read_label(field(body, "leftLabel"), session.left_label);
    if (!left) return Error{left.error()};
    auto right = read_label(field(body, "rightLabel"), session.right_label);
    if (!right) return Error{right.error()};
    auto duration = read_duration_ms(field(body, "durationMs"));
    if (!duration) return Error{duration.error()};
    // An absent loop reads as false. Only a present non-boolean such as "true" or 1 is refused.
    auto loop = field(body, "loop").is_null() ? Result<bool>(false) : read_loop(field(body, "loop"));
    if (!loop) return Error{loop.error()};
    return SessionSettings{left.value(), right.value(), duration.value(), loop.value()};
}

}  // namespace voxa_plena::server
