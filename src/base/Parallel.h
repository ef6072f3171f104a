#pragma once
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

// Runs body(i) for every i in [0, count) on up to `threads` threads (0 = one
// per core), the calling thread among them; each thread takes the next index
// when it gets free. An exception must not leave a thread (that ends the
// program): the first one thrown is rethrown here once every thread ended.
template<typename Body> void parallelFor(std::size_t count, int threads, Body body)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                body(i);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    const std::size_t wanted =
        threads > 0 ? std::size_t(threads) : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < std::min(wanted, count); ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vantrel
