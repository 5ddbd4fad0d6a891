#pragma once
// The device's camera through libv4l2, which converts whatever the camera gives to I420. Read
// without blocking: a frame not ready yet gives the last one again. The picture is scaled and
// cropped to the call's portrait size.
#include <memory>
#include <string>

#include "platform/media/Sources.hpp"

namespace tumbora::media {

class V4l2Camera final : public VideoSource {
  public:
    // The camera at `path` ("/dev/video0"), or null when there is none that gives pictures.
    static std::unique_ptr<V4l2Camera> Open(const std::string& path, int width, int height);
    ~V4l2Camera() override;
    bool Capture(double t, Picture& out) override;

  private:
    V4l2Camera() = default;
    int fd_ = -1;
    int width_ = 0, height_ = 0;  // what the camera gives
    std::string buffer_;
    bool haveFrame_ = false;
};

// The first camera found (/dev/video0 to /dev/video3), else a TestPattern of `uid`.
std::unique_ptr<VideoSource> OpenCameraOrPattern(std::uint32_t uid, int width, int height);

}  // namespace tumbora::media
