/*
 * Reads frames from a Linux camera and fits them to the call's picture, falling back to the
 * generated pattern when no camera works. Open negotiates the format and size once; Capture then
 * relies on those stored values for every read. The camera object owns the descriptor and closes
 * it when destroyed.
 */
#include "platform/media/V4l2Camera.hpp"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>

namespace tumbora::media {

std::unique_ptr<V4l2Camera> V4l2Camera::Open(const std::string& path, int width, int height) {
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return nullptr;
    std::unique_ptr<V4l2Camera> camera(new V4l2Camera());
    // Handing over the descriptor at once means each early return below closes it through the
    // destructor.
    camera->fd_ = fd;
    v4l2_capability cap{};
    // Read/write support is required because Capture uses plain reads, not streaming buffers.
    if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0 || !(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
        !(cap.capabilities & V4L2_CAP_READWRITE))
        return nullptr;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = unsigned(width);
    fmt.fmt.pix.height = unsigned(height);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;  // libv4l2 converts to it
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may answer with another format or size than asked. Another format is refused,
    // since Capture assumes the planar layout; another size is accepted and stored, and Capture
    // scales from it.
    if (v4l2_ioctl(fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420)
        return nullptr;
    camera->width_ = int(fmt.fmt.pix.width) & ~1;
    camera->height_ = int(fmt.fmt.pix.height) & ~1;
    if (camera->width_ <= 0 || camera->height_ <= 0) return nullptr;
    camera->buffer_.resize(std::size_t(fmt.fmt.pix.sizeimage));
    return camera;
}

V4l2Camera::~V4l2Camera() {
    if (fd_ >= 0) v4l2_close(fd_);
}

bool V4l2Camera::Capture(double, Picture& out) {
    const auto n = v4l2_read(fd_, buffer_.data(), buffer_.size());
    const std::size_t luma = std::size_t(width_) * std::size_t(height_);
    // A read with no frame ready returns -1, so the sign is tested before the cast, which would
    // make it huge. A failed or short read leaves `out` untouched: the last picture repeats only
    // if the caller passes the same Picture again. The result is false until the first full frame
    // has come.
    if (n >= 0 && std::size_t(n) >= luma * 3 / 2) {
        haveFrame_ = true;
        // Scale to cover the output, keep the middle (nearest sample: the codec smooths).
        const double scale = std::max(double(out.width) / width_, double(out.height) / height_);
        const int sw = int(out.width / scale), sh = int(out.height / scale);
        const int x0 = (width_ - sw) / 2, y0 = (height_ - sh) / 2;
        const auto* y = reinterpret_cast<const std::uint8_t*>(buffer_.data());
        const auto* u = y + luma;
        const auto* v = u + luma / 4;
        for (int row = 0; row < out.height; ++row) {
            const int sy = y0 + int(row / scale);
            for (int col = 0; col < out.width; ++col) {
                const int sx = x0 + int(col / scale);
                out.y[std::size_t(row * out.width + col)] = y[sy * width_ + sx];
                // Chroma is written once per 2x2 output block, from the camera's half-size planes
                // at half the luma position.
                if ((row & 1) == 0 && (col & 1) == 0) {
                    const std::size_t c = std::size_t((row / 2) * (out.width / 2) + col / 2);
                    const int sc = (sy / 2) * (width_ / 2) + sx / 2;
                    out.u[c] = u[sc];
                    out.v[c] = v[sc];
                }
            }
        }
    }
    return haveFrame_;
}

std::unique_ptr<VideoSource> OpenCameraOrPattern(std::uint32_t uid, int width, int height) {
    // A node that opens but cannot capture gives null as well, so the search moves on to the next
    // one. The result is never null.
    for (int i = 0; i < 4; ++i)
        if (auto camera = V4l2Camera::Open("/dev/video" + std::to_string(i), width, height))
            return camera;
    return std::make_unique<TestPattern>(uid);
}

}  // namespace tumbora::media
