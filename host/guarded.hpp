#pragma once
// A value behind a mutex that remembers when a holder left by an exception, so later
// callers can refuse instead of trusting half-changed state.
#include <exception>
#include <mutex>

namespace voxa_plena {

template <class T>
class Guarded {
public:
    class Access {
    public:
        explicit Access(Guarded& owner) : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        ~Access() {
            if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
        }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        Access(Access&&) = delete;
        Access& operator=(Access&&) = delete;

        bool poisoned() const { return owner_.poisoned_; }
        T& operator*() { return owner_.value_; }
        T* operator->() { return &owner_.value_; }

    private:
        Guarded& owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Access lock() { return Access(*this); }

private:
    std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

}  // namespace voxa_plena
