// Runs a piece of a test on a thread with a small stack, as a host may call
// a driver from a worker thread it gave little stack.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace qrx::test {

// Runs job on a new thread of stackSize bytes and waits for it; false when
// the thread could not be made. Job must not let an exception out.
inline bool RunOnStack(std::size_t stackSize, const std::function<void()>& job) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ran = false;
    if (pthread_attr_setstacksize(&attributes, stackSize) == 0) {
        pthread_t thread;
        auto start = [](void* argument) -> void* {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        };
        if (pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&job)) == 0) {
            ran = pthread_join(thread, nullptr) == 0;
        }
    }
    pthread_attr_destroy(&attributes);
    return ran;
}

}  // namespace qrx::test
