#include "gateway.hpp"

namespace voxa_plena::gateway {

bool is_paid_status(std::string_view status) {
    return status == "RECEIVED" || status == "CONFIRMED" || status == "RECEIVED_IN_CASH";
}

}  // namespace voxa_plena::gateway
