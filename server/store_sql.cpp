/*
 * Reads values out of a result row whose cells may be SQLite's own types or PostgreSQL's text,
 * each accessor converting what it finds; at() throws for a column past the row's end.
 */
#include "store_sql.hpp"

#include <charconv>
#include <stdexcept>

namespace voxa_plena::server::sql {

long long Row::integer(size_t column) const {
    const Value& cell = cells_.at(column);
    if (const auto* number = std::get_if<long long>(&cell)) return *number;
    if (const auto* flag = std::get_if<bool>(&cell)) return *flag ? 1 : 0;
    // Text must parse whole as a number: "42" gives 42, while "42x" or "" throws. A null cell
    // gives 0.
    if (const auto* digits = std::get_if<std::string>(&cell)) {
        long long number = 0;
        auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), number);
        if (error != std::errc() || end != digits->data() + digits->size()) {
            throw std::runtime_error("valor não numérico no banco: " + *digits);
        }
        return number;
    }
    return 0;
}

std::string Row::text(size_t column) const {
    const Value& cell = cells_.at(column);
    if (const auto* text = std::get_if<std::string>(&cell)) return *text;
    // Numbers come back as decimal text; null and bool cells give an empty string.
    if (const auto* number = std::get_if<long long>(&cell)) return std::to_string(*number);
    return {};
}

bool Row::boolean(size_t column) const {
    const Value& cell = cells_.at(column);
    // Other text falls through to integer(), so "0" reads false, "5" reads true and "f" throws.
    if (const auto* text = std::get_if<std::string>(&cell)) return *text == "t" || *text == "true" || *text == "1";
    return integer(column) != 0;
}

bool Row::is_null(size_t column) const { return std::holds_alternative<std::monostate>(cells_.at(column)); }

}  // namespace voxa_plena::server::sql
