#include "server/host/LogLimiter.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <chrono>

#include "server/host/ServerHost.hpp"

namespace tumbora::server {

namespace {

constexpr std::size_t kKindChars = 96;

// The line with every word that carries a name or a number (a digit or a quote in it) as '#'.
std::string KindOf(std::string_view text) {
    std::string kind;
    std::size_t i = 0;
    while (i < text.size() && kind.size() < kKindChars) {
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(i, end - i);
        const bool variable = word.find_first_of("0123456789'\"") != std::string_view::npos;
        kind.append(variable ? std::string_view("#") : word);
        kind.push_back(' ');
        i = end + 1;
    }
    return kind;
}

}  // namespace

RateLimitedSink::RateLimitedSink(spdlog::sink_ptr inner, LogLimits limits,
                                 std::function<std::int64_t()> nowMs)
    : inner_(std::move(inner)), limits_(limits), now_(std::move(nowMs)) {}

void RateLimitedSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    const std::int64_t now = now_();
    auto [it, fresh] = kinds_.try_emplace(KindOf(text));
    Kind& k = it->second;
    if (fresh) k.windowStart = now;
    if (now - k.windowStart >= limits_.windowMs) {
        if (k.held > 0) {
            // Told before this window's first line, at the level of the lines held.
            const std::string note = std::to_string(k.held) + " more like \"" + KindOf(text) +
                                     "\" in the last " +
                                     std::to_string((now - k.windowStart) / 1000) + " s";
            spdlog::details::log_msg held(msg.logger_name, msg.level, note);
            inner_->log(held);
        }
        k.windowStart = now;
        k.lines = 0;
        k.held = 0;
    }
    if (k.lines >= limits_.linesPerWindow) {
        ++k.held;
        return;
    }
    ++k.lines;
    inner_->log(msg);
    // Kinds seen once long ago are let go, so the table stays small whatever the lines say.
    if (kinds_.size() > 4096) {
        for (auto e = kinds_.begin(); e != kinds_.end();)
            e = now - e->second.windowStart >= limits_.windowMs && e->second.held == 0
                    ? kinds_.erase(e)
                    : std::next(e);
    }
}

void RateLimitedSink::flush_() {
    inner_->flush();
}

std::shared_ptr<spdlog::logger> MakeServerLogger(const std::string& level, LogLimits limits) {
    auto stderrSink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    stderrSink->set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] %l: %v");
    auto sink = std::make_shared<RateLimitedSink>(std::move(stderrSink), limits, SteadyTimeMs);
    auto log = std::make_shared<spdlog::logger>("server", std::move(sink));
    log->set_level(spdlog::level::from_str(level));
    return log;
}

}  // namespace tumbora::server
