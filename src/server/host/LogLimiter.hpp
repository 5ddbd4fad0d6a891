#pragma once
// The server's log: one logger for the host and every core, to standard error (standard output
// carries only the line that tells scripts where the server serves), at the configured level,
// with repeats held down. A flood of like lines (a refused token, a link that opens or closes,
// hostile clients can make thousands a second) shows its first few in each window, then one line
// saying how many more there were.
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tumbora::server {

struct LogLimits {
    int linesPerWindow = 10;  // of one kind
    std::int64_t windowMs = 10000;
};

// Passes lines on to `inner`, at most linesPerWindow of a kind per window. A line's kind is its
// text with the words that carry names and numbers (those with a digit or a quote) left out.
class RateLimitedSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    RateLimitedSink(spdlog::sink_ptr inner, LogLimits limits, std::function<std::int64_t()> nowMs);

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    struct Kind {
        std::int64_t windowStart = 0;
        int lines = 0;
        std::uint64_t held = 0;
    };
    spdlog::sink_ptr inner_;
    LogLimits limits_;
    std::function<std::int64_t()> now_;
    std::unordered_map<std::string, Kind> kinds_;
};

// The server's logger: stderr, `level`, repeats held down.
std::shared_ptr<spdlog::logger> MakeServerLogger(const std::string& level, LogLimits limits = {});

}  // namespace tumbora::server
