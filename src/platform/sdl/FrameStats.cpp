#include "platform/sdl/FrameStats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace tumbora::sdl {

namespace {

void Figures(std::vector<double>& v, double& mean, double& p95, double& max) {
    if (v.empty()) return;
    mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::sort(v.begin(), v.end());
    p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    max = v.back();
}

}  // namespace

void FrameStats::Add(double drawMs, double frameMs) {
    draw_.push_back(drawMs);
    frame_.push_back(frameMs);
    allDraw_.push_back(drawMs);
    allFrame_.push_back(frameMs);
    // The run's figures cover its last ten minutes at most, so a long session stays small.
    constexpr size_t kKeep = 36000;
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
    draw_.clear();
    frame_.clear();
    return s;
}

FrameStats::Summary FrameStats::Total() const { return Summarize(allDraw_, allFrame_); }

std::string FrameStats::Format(const Summary& s, double seconds) {
    return fmt::format(
        "{} frames in {:.1f} s ({:.1f} fps): draw {:.2f} ms mean, {:.2f} p95, {:.2f} max; "
        "frame {:.2f} ms mean, {:.2f} p95, {:.2f} max",
        s.frames, seconds, seconds > 0 ? double(s.frames) / seconds : 0.0, s.drawMean, s.drawP95,
        s.drawMax, s.frameMean, s.frameP95, s.frameMax);
}

}  // namespace tumbora::sdl
