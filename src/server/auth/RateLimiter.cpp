/*
 * Limits requests per key with token buckets that refill lazily: no timer runs, and Take works out
 * the refill from the time since the key's last call. Buckets are created on first use, and Prune
 * makes room when the table is full.
 */
#include "server/auth/RateLimiter.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tumbora::server {

RateLimiter::RateLimiter(RateLimit limit, std::size_t maxTracked)
    : limit_(limit), maxTracked_(std::max<std::size_t>(maxTracked, 1)) {
    // A request costs a whole token, so a bucket smaller than 1 could never let one through.
    if (limit_.burst < 1) limit_.burst = 1;
}

std::int64_t RateLimiter::Take(std::string_view key, std::int64_t nowMs) {
    if (limit_.perSecond <= 0) return 0;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(std::string(key));
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxTracked_) Prune(nowMs);
        it = buckets_.emplace(std::string(key), Bucket{limit_.burst, nowMs}).first;
    }
    Bucket& b = it->second;
    // A clock reading older than the last one counts as no time passed, so tokens are not taken
    // away.
    const double elapsed =
        static_cast<double>(std::max<std::int64_t>(nowMs - b.lastMs, 0)) / 1000.0;
    b.tokens = std::min(limit_.burst, b.tokens + elapsed * limit_.perSecond);
    b.lastMs = std::max(b.lastMs, nowMs);
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    // With 0.5 tokens at 2 per second the wait is 250 ms. Rounding up, with a floor of 1, keeps a
    // refusal distinct from the 0 that means allowed.
    const double waitSeconds = (1 - b.tokens) / limit_.perSecond;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(waitSeconds * 1000)));
}

std::size_t RateLimiter::Tracked() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

// Forgets buckets that have refilled (forgetting them changes nothing); when that is not
// enough, forgets the least recently used half, so memory stays bounded under a flood of keys.
void RateLimiter::Prune(std::int64_t nowMs) {
    // Take holds the mutex and has ruled out a zero rate before this division. A burst of 30 at 1
    // per second refills in 30000 ms.
    const auto refillMs =
        static_cast<std::int64_t>(std::ceil(limit_.burst / limit_.perSecond * 1000));
    std::erase_if(buckets_,
                  [&](const auto& entry) { return nowMs - entry.second.lastMs >= refillMs; });
    if (buckets_.size() < maxTracked_) return;
    std::vector<std::int64_t> times;
    times.reserve(buckets_.size());
    for (const auto& [key, bucket] : buckets_)
        times.push_back(bucket.lastMs);
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    // Times 1, 2, 3, 4 give a cutoff of 3, so three buckets go; ties go as well, and at least one
    // place is freed.
    const std::int64_t cutoff = *middle;
    std::erase_if(buckets_, [&](const auto& entry) { return entry.second.lastMs <= cutoff; });
}

}  // namespace tumbora::server
