/*
 * Sorts gateway payment status strings into paid, refunded and refund-in-progress groups by exact,
 * case-sensitive comparison.
 */
#include "gateway.hpp"

namespace voxa_plena::gateway {

bool is_paid_status(std::string_view status) {
    return status == "RECEIVED" || status == "CONFIRMED" || status == "RECEIVED_IN_CASH";
}

bool is_refunded_status(std::string_view status) { return status == "REFUNDED"; }

bool is_refund_under_way(std::string_view status) {
    return status == "REFUND_REQUESTED" || status == "REFUND_IN_PROGRESS";
}

}  // namespace voxa_plena::gateway
