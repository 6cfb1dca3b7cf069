/*
 * Move-only ownership of a descriptor: release hands it out and leaves -1, which valid and close
 * treat as owning nothing.
 */
#include "unique_fd.hpp"

#include <unistd.h>

namespace voxa_plena {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() { (void)close(); }

int UniqueFd::close() {
    if (fd_ < 0) return 0;
    return ::close(release());
}

}  // namespace voxa_plena
