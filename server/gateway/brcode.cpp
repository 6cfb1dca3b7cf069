/*
 * Builds and reads Pix BR Code strings. These are made of fields written as a two-digit id, a
 * two-digit length and the value, and fields 26 and 62 nest further fields the same way.
 * build_br_code checks a BrCode, writes the fields in a fixed order and appends a CRC-16 computed
 * over everything up to and including "6304". parse_br_code goes the other way: it checks the CRC
 * first, then splits the top-level fields, then runs four readers that fill one BrCode. Names and
 * cities are folded to ASCII only when building.
 */
#include "brcode.hpp"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "money.hpp"

namespace voxa_plena::gateway {
namespace {

constexpr std::string_view kPixGui = "br.gov.bcb.pix";

struct Field {
    std::string id;
    std::string value;
};

Error invalid(std::string_view why) { return fail("código Pix inválido: " + std::string(why)); }

// Latin-1 letters as UTF-8 (0xC3 0x80..0xBF) to their plain ASCII look-alikes.
constexpr std::string_view kFoldedC3 = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
static_assert(kFoldedC3.size() == 64);

std::optional<std::string> ascii_folded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += text[i];
        } else if (byte == 0xC3 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // The index is the second byte minus 0x80, so the 64 entries cover C3 80 to C3 BF. Any
            // other non-ASCII byte, a control character, or a C3 at the very end makes the whole
            // text unfoldable.
            out += kFoldedC3[static_cast<unsigned char>(text[++i]) - 0x80];
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string tlv(std::string_view id, std::string_view value) {
    char length[3];
    // Lengths are written as two digits, so callers keep values at 99 characters or fewer.
    std::snprintf(length, sizeof length, "%02zu", value.size());
    return std::string(id) + length + std::string(value);
}

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_valid_txid(std::string_view txid) {
    // "***" is the marker for no txid and passes even though it is not alphanumeric. Any other
    // txid must be 1 to 25 ASCII letters and digits.
    if (txid == "***") return true;
    if (txid.empty() || txid.size() > 25) return false;
    for (char c : txid) {
        if (!is_alnum(c)) return false;
    }
    return true;
}

Result<std::string> checked_text(std::string_view text, size_t max, std::string_view what) {
    auto folded = ascii_folded(text);
    // Length is checked after folding, where each folded letter counts as one. "São Paulo" is 10
    // bytes but 9 characters.
    if (!folded || folded->empty() || folded->size() > max) {
        return invalid(std::string(what) + " deve ter de 1 a " + std::to_string(max) + " caracteres");
    }
    return *folded;
}

Result<std::string> merchant_account(const BrCode& code) {
    bool has_key = !code.pix_key.empty();
    // Exactly one of key and URL must be set; both or neither fail.
    if (has_key == !code.location_url.empty()) return invalid("informe a chave Pix ou a URL, só uma delas");
    std::string inner = tlv("00", kPixGui) + (has_key ? tlv("01", code.pix_key) : tlv("25", code.location_url));
    // The nested field must itself fit a two-digit length, so a key over 99 characters fails here
    // too.
    if (inner.size() > 99) return invalid("chave Pix ou URL longa demais");
    return tlv("26", inner);
}

std::string hex4(std::uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

bool is_two_digits(std::string_view text) {
    return text.size() == 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9';
}

Result<std::vector<Field>> fields_of(std::string_view text) {
    std::vector<Field> fields;
    while (!text.empty()) {
        // Each field needs a four-character header whose id and length are both two digits.
        if (text.size() < 4 || !is_two_digits(text.substr(0, 2)) || !is_two_digits(text.substr(2, 2))) {
            return invalid("campo malformado");
        }
        size_t length = static_cast<size_t>(std::stoi(std::string(text.substr(2, 2))));
        // Example: "000201" gives id "00", length 2, value "01". A length reaching past the end of
        // the text fails.
        if (text.size() < 4 + length) return invalid("campo " + std::string(text.substr(0, 2)) + " passa do fim");
        fields.push_back(Field{std::string(text.substr(0, 2)), std::string(text.substr(4, length))});
        text.remove_prefix(4 + length);
    }
    return fields;
}

// The first match wins, so a repeated id later in the list is never seen. The pointer stays valid
// only as long as the vector.
const std::string* find_field(const std::vector<Field>& fields, std::string_view id) {
    for (const auto& field : fields) {
        if (field.id == id) return &field.value;
    }
    return nullptr;
}

std::optional<long long> amount_cents(std::string_view text) {
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    if (whole.empty() || whole.size() > 10 || fraction.size() > 2) return std::nullopt;
    long long cents = 0;
    // Example: "10.5" gives whole "10", fraction "5" and padding "0", so the digits "1050" read as
    // 1050 cents; "10" gives 1000. Signs, commas and a leading point fail.
    for (char c : std::string(whole) + std::string(fraction) + std::string(2 - fraction.size(), '0')) {
        if (c < '0' || c > '9') return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    return cents;
}

bool is_pix_gui(std::string_view gui) {
    if (gui.size() != kPixGui.size()) return false;
    for (size_t i = 0; i < gui.size(); ++i) {
        // The comparison ignores case, so "BR.GOV.BCB.PIX" also passes.
        if (std::tolower(static_cast<unsigned char>(gui[i])) != kPixGui[i]) return false;
    }
    return true;
}

// The fields inside a template field such as 26 or 62.
Result<std::vector<Field>> inner_fields(const std::vector<Field>& fields, std::string_view id, std::string_view name) {
    const std::string* outer = find_field(fields, id);
    if (outer == nullptr) return invalid("falta o campo " + std::string(id) + " (" + std::string(name) + ")");
    return fields_of(*outer);
}

Status read_account(const std::vector<Field>& fields, BrCode& code) {
    auto inner = inner_fields(fields, "26", "conta do recebedor");
    if (!inner) return fail(inner.error());
    const std::string* gui = find_field(inner.value(), "00");
    if (gui == nullptr || !is_pix_gui(*gui)) return invalid("o campo 26 não é de Pix");
    const std::string* key = find_field(inner.value(), "01");
    const std::string* url = find_field(inner.value(), "25");
    // Exactly one of 01 (key) and 25 (URL) must be present.
    if ((key == nullptr) == (url == nullptr)) return invalid("o campo 26 deve ter a chave ou a URL");
    (key ? code.pix_key : code.location_url) = key ? *key : *url;
    return Done{};
}

Status check_crc(std::string_view payload) {
    // The last eight characters must begin with "6304", the CRC field's id and length.
    if (payload.size() < 8 || payload.substr(payload.size() - 8, 4) != "6304") {
        return invalid("falta o CRC no fim (campo 63)");
    }
    std::string given(payload.substr(payload.size() - 4));
    // The given CRC is upper-cased first, so lower-case hex digits are accepted.
    for (char& c : given) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The CRC covers everything before its four digits, "6304" included.
    if (given != hex4(crc16_ccitt_false(payload.substr(0, payload.size() - 4)))) return invalid("CRC não confere");
    return Done{};
}

Status check_fixed(const std::vector<Field>& fields) {
    if (fields.empty() || fields.front().id != "00" || fields.front().value != "01") {
        return invalid("o código deve começar pelo campo 00 com 01");
    }
    const std::string* currency = find_field(fields, "53");
    const std::string* country = find_field(fields, "58");
    // Field 52 must exist, but its value is not checked.
    if (find_field(fields, "52") == nullptr) return invalid("falta o campo 52");
    if (currency == nullptr || *currency != "986") return invalid("a moeda (campo 53) deve ser 986");
    if (country == nullptr || *country != "BR") return invalid("o país (campo 58) deve ser BR");
    return Done{};
}

Status read_merchant(const std::vector<Field>& fields, BrCode& code) {
    const std::string* name = find_field(fields, "59");
    const std::string* city = find_field(fields, "60");
    // Sizes here are raw bytes, with no folding.
    if (name == nullptr || name->empty() || name->size() > 25)
        return invalid("nome do recebedor (campo 59) ausente ou longo");
    if (city == nullptr || city->empty() || city->size() > 15) return invalid("cidade (campo 60) ausente ou longa");
    code.merchant_name = *name;
    code.merchant_city = *city;
    return Done{};
}

Status read_amount_and_txid(const std::vector<Field>& fields, BrCode& code) {
    if (const std::string* amount = find_field(fields, "54")) {
        auto cents = amount_cents(*amount);
        // Field 54 is optional and leaves amount_cents at 0 when absent. When present, it must
        // parse and be above zero.
        if (!cents || *cents == 0) return invalid("valor (campo 54) malformado");
        code.amount_cents = *cents;
    }
    auto inner = inner_fields(fields, "62", "txid");
    if (!inner) return fail(inner.error());
    const std::string* txid = find_field(inner.value(), "05");
    if (txid == nullptr || !is_valid_txid(*txid)) return invalid("txid (campo 62/05) ausente ou malformado");
    code.txid = *txid;
    return Done{};
}

}  // namespace

std::uint16_t crc16_ccitt_false(std::string_view data) {
    std::uint16_t crc = 0xFFFF;
    for (char c : data) {
        // Works most significant bit first. Each byte enters the high half, followed by eight
        // shifts, and each shift XORs in the polynomial when the top bit was set. The standard
        // check value for "123456789" is 0x29B1.
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc =
                (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

Result<std::string> build_br_code(const BrCode& code) {
    auto account = merchant_account(code);
    auto name = checked_text(code.merchant_name, 25, "o nome do recebedor");
    auto city = checked_text(code.merchant_city, 15, "a cidade do recebedor");
    // All three results are computed before any is checked. The first failure in the order
    // account, name, city is the one answered.
    if (!account) return account;
    if (!name) return name;
    if (!city) return city;
    if (!is_valid_txid(code.txid)) return invalid("o txid deve ter até 25 letras e dígitos");
    // Amounts run from 0 to 99,999,999,999 cents, and zero means no amount field.
    if (code.amount_cents < 0 || code.amount_cents > 99'999'999'999) return invalid("valor fora do intervalo");
    // Field 01 with "12" marks a dynamic code and appears only with a URL; field 54 appears only
    // for a positive amount. The text ends in "6304" before the CRC is taken, which matches what
    // check_crc recomputes.
    std::string text = tlv("00", "01") + (code.location_url.empty() ? "" : tlv("01", "12")) + account.value() +
                       tlv("52", "0000") + tlv("53", "986") +
                       (code.amount_cents > 0 ? tlv("54", reais_text(code.amount_cents)) : "") + tlv("58", "BR") +
                       tlv("59", name.value()) + tlv("60", city.value()) + tlv("62", tlv("05", code.txid)) + "6304";
    return text + hex4(crc16_ccitt_false(text));
}

}  // namespace voxa_plena::gateway

namespace voxa_plena::gateway {

Result<BrCode> parse_br_code(std::string_view payload) {
    if (auto crc = check_crc(payload); !crc) return fail(crc.error());
    // Drops the final eight characters, "6304" and the CRC, before splitting fields.
    auto fields = fields_of(payload.substr(0, payload.size() - 4 - 4));
    if (!fields) return fail(fields.error());
    BrCode code;
    // All four steps run in this order before any result is checked, and each writes into code.
    // The loop then answers the first failure.
    for (const auto& step : {check_fixed(fields.value()), read_account(fields.value(), code),
                             read_merchant(fields.value(), code), read_amount_and_txid(fields.value(), code)}) {
        if (!step) return fail(step.error());
    }
    return code;
}

}  // namespace voxa_plena::gateway
