/*
 * Collects frame durations and turns them into mean, 95th percentile, maximum and CPU use. Add
 * appends each frame to two sets of samples, one emptied by TakePeriod and one kept for Total.
 * Both go through Summarize, which takes its vectors by value because Figures sorts them in place.
 */
#include "platform/sdl/FrameStats.hpp"

#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <numeric>

namespace tumbora::sdl {

namespace {

void Figures(std::vector<double>& v, double& mean, double& p95, double& max) {
    // With no samples the outputs keep the zeros Summary starts with; v.size() - 1 would wrap
    // around here.
    if (v.empty()) return;
    mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::sort(v.begin(), v.end());
    // With 50 samples the index is 47 (47.5 cut down), the third largest value.
    p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    max = v.back();
}

}  // namespace

FrameStats::FrameStats() : cpuAtStart_(ProcessCpuSeconds()), cpuAtPeriod_(cpuAtStart_) {}

double FrameStats::ProcessCpuSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void FrameStats::Add(double drawMs, double frameMs, bool drawn) {
    drawn_ += drawn;
    allDrawn_ += drawn;
    draw_.push_back(drawMs);
    frame_.push_back(frameMs);
    allDraw_.push_back(drawMs);
    allFrame_.push_back(frameMs);
    // The run's figures cover its last ten minutes at most, so a long session stays small.
    constexpr size_t kKeep = 36000;
    // Trimming starts at 42001 samples and cuts back to 36000, so the costly shift of the vector
    // happens about once in 6000 frames. Both vectors grow together, so one size check serves
    // both.
    if (allDraw_.size() > kKeep + kKeep / 6) {
        allDraw_.erase(allDraw_.begin(), allDraw_.end() - kKeep);
        allFrame_.erase(allFrame_.begin(), allFrame_.end() - kKeep);
    }
}

FrameStats::Summary FrameStats::Summarize(std::vector<double> draw, std::vector<double> frame) {
    Summary s;
    s.frames = draw.size();
    Figures(draw, s.drawMean, s.drawP95, s.drawMax);
    Figures(frame, s.frameMean, s.frameP95, s.frameMax);
    return s;
}

FrameStats::Summary FrameStats::TakePeriod() {
    Summary s = Summarize(std::move(draw_), std::move(frame_));
    s.drawn = drawn_;
    const double cpu = ProcessCpuSeconds();
    s.cpuSeconds = cpu - cpuAtPeriod_;
    cpuAtPeriod_ = cpu;
    drawn_ = 0;
    // A moved-from vector has no guaranteed content, so clear() makes the new period start empty.
    draw_.clear();
    frame_.clear();
    return s;
}

FrameStats::Summary FrameStats::Total() const {
    Summary s = Summarize(allDraw_, allFrame_);
    s.drawn = allDrawn_;
    s.cpuSeconds = ProcessCpuSeconds() - cpuAtStart_;
    return s;
}

std::string FrameStats::Format(const Summary& s, double seconds) {
    return fmt::format(
        "{} frames in {:.1f} s ({:.1f} fps, {} drawn): draw {:.2f} ms mean, {:.2f} p95, {:.2f} "
        "max; "
        "frame {:.2f} ms mean, {:.2f} p95, {:.2f} max; CPU {:.0f}% of a core",
        s.frames, seconds, seconds > 0 ? double(s.frames) / seconds : 0.0, s.drawn, s.drawMean,
        s.drawP95, s.drawMax, s.frameMean, s.frameP95, s.frameMax,
        seconds > 0 ? s.cpuSeconds / seconds * 100 : 0.0);
}

}  // namespace tumbora::sdl
