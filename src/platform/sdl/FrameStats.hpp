#pragma once
// Frame time figures: how long drawing took (the scene walked, every draw call carried out) and
// how long the whole frame took (events, the device's frame, drawing and showing it), in
// milliseconds, per reporting period and for the whole run (its last ten minutes); how many
// frames were drawn (an unchanged screen is not drawn again) and the process's CPU time.
#include <string>
#include <vector>

namespace tumbora::sdl {

class FrameStats {
  public:
    FrameStats();
    void Add(double drawMs, double frameMs, bool drawn = true);

    struct Summary {
        size_t frames = 0;
        double drawMean = 0, drawP95 = 0, drawMax = 0;
        double frameMean = 0, frameP95 = 0, frameMax = 0;
        size_t drawn = 0;       // frames that drew (the others showed the same screen)
        double cpuSeconds = 0;  // the process's CPU time, every thread
    };
    // Figures since the last TakePeriod(), which starts a new period.
    Summary TakePeriod();
    Summary Total() const;
    static std::string Format(const Summary& s, double seconds);

  private:
    static Summary Summarize(std::vector<double> draw, std::vector<double> frame);
    static double ProcessCpuSeconds();
    std::vector<double> draw_, frame_;        // this period
    std::vector<double> allDraw_, allFrame_;  // the whole run
    size_t drawn_ = 0, allDrawn_ = 0;
    double cpuAtStart_ = 0, cpuAtPeriod_ = 0;
};

}  // namespace tumbora::sdl
