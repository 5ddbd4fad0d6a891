#pragma once
// Token buckets keyed by a player id or an address. Time is passed in, so tests and simulations
// run on the virtual clock. Safe to call from several threads.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tumbora::server {

struct RateLimit {
    double perSecond = 0;  // refill rate; 0 switches the limit off
    double burst = 0;      // bucket size: requests allowed at once after a quiet spell
};

class RateLimiter {
  public:
    explicit RateLimiter(RateLimit limit, std::size_t maxTracked = 100000);

    // 0 when the request may go ahead (it is counted); otherwise the milliseconds until one
    // request would be allowed again, for the caller's retry-after.
    std::int64_t Take(std::string_view key, std::int64_t nowMs);

    std::size_t Tracked() const;

  private:
    struct Bucket {
        double tokens;
        std::int64_t lastMs;
    };
    void Prune(std::int64_t nowMs);

    RateLimit limit_;
    std::size_t maxTracked_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tumbora::server
