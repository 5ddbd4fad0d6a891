/*
 * Wraps libvpx and libopus so that a call can turn pictures and sound frames into packets and
 * back. Each constructor sets its codec up or throws, and the library state lives in an Impl whose
 * destructor releases it. Encoders report failure with empty bytes and decoders with false. The
 * video decoder checks sizes before libvpx sees the data, while the audio decoder fills its output
 * on failure too, through Conceal.
 */
#include "platform/media/Codecs.hpp"

#include <opus.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tumbora::media {

// ---- VP8

struct VideoEncoder::Impl {
    vpx_codec_ctx_t codec{};
    vpx_image_t image{};
    MediaSettings settings;
    // Counts pictures in units of the timebase, one for each call that reaches the encoder.
    std::int64_t pts = 0;
    // Also runs when the constructor throws. The codec starts zeroed, and libvpx answers a context
    // that was never set up with an error code.
    ~Impl() { vpx_codec_destroy(&codec); }
};

VideoEncoder::VideoEncoder(const MediaSettings& s) : impl_(std::make_unique<Impl>()) {
    impl_->settings = s;
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        throw std::runtime_error("VP8: no default configuration");
    cfg.g_w = unsigned(s.width);
    cfg.g_h = unsigned(s.height);
    // One unit is one frame, which is why Encode passes a duration of 1. Rate control reads time
    // from this, so at 25 frames a second a unit is 40 ms.
    cfg.g_timebase = {1, std::max(1, s.frameRate)};
    cfg.rc_target_bitrate = unsigned(std::max(16, s.videoBitrateKbps));
    cfg.g_threads = 1;
    cfg.g_lag_in_frames = 0;  // a live call: every frame out at once
    cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    cfg.rc_end_usage = VPX_CBR;
    cfg.rc_min_quantizer = 4;
    cfg.rc_max_quantizer = 56;
    cfg.rc_undershoot_pct = 95;
    // The three buffer sizes are in milliseconds of the target bitrate: at 500 kbit/s, 600 stands
    // for 300 kbit.
    cfg.rc_buf_sz = 600;
    cfg.rc_buf_initial_sz = 400;
    cfg.rc_buf_optimal_sz = 500;
    // Zero turns off the dropping of frames for rate control.
    cfg.rc_dropframe_thresh = 0;
    cfg.kf_mode = VPX_KF_AUTO;
    // The longest run without a key frame; the encoder may place one sooner, as may a caller of
    // Encode.
    cfg.kf_max_dist = unsigned(std::max(1, s.keyFrameInterval));
    if (vpx_codec_enc_init(&impl_->codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        throw std::runtime_error("VP8: the encoder cannot be made");
    vpx_codec_control(&impl_->codec, VP8E_SET_CPUUSED, 10);  // the fastest real-time speeds
    vpx_codec_control(&impl_->codec, VP8E_SET_STATIC_THRESHOLD, 1u);
    vpx_codec_control(&impl_->codec, VP8E_SET_NOISE_SENSITIVITY, 0u);
}

VideoEncoder::~VideoEncoder() = default;

VideoEncoder::Encoded VideoEncoder::Encode(const Picture& p, bool keyFrame) {
    Encoded out;
    const auto& s = impl_->settings;
    // The encoder was configured for one size, so a picture of any other gives an empty result.
    if (p.width != s.width || p.height != s.height) return out;
    vpx_image_t& img = impl_->image;
    // The wrap fills in the descriptor as if the three planes lay in one block. The picture keeps
    // them in separate buffers, so the pointers and strides are then set by hand. Nothing is
    // copied: the picture must stay alive until the encode call returns.
    vpx_img_wrap(&img, VPX_IMG_FMT_I420, unsigned(p.width), unsigned(p.height), 1,
                 const_cast<std::uint8_t*>(p.y.data()));
    img.planes[VPX_PLANE_Y] = const_cast<std::uint8_t*>(p.y.data());
    img.planes[VPX_PLANE_U] = const_cast<std::uint8_t*>(p.u.data());
    img.planes[VPX_PLANE_V] = const_cast<std::uint8_t*>(p.v.data());
    img.stride[VPX_PLANE_Y] = p.width;
    // I420 chroma has half the width: 320 bytes a row for a picture 640 wide.
    img.stride[VPX_PLANE_U] = img.stride[VPX_PLANE_V] = p.width / 2;
    // The timestamp moves on even when the call fails, because libvpx wants each one greater than
    // the last.
    if (vpx_codec_encode(&impl_->codec, &img, impl_->pts++, 1, keyFrame ? VPX_EFLAG_FORCE_KF : 0,
                         VPX_DL_REALTIME) != VPX_CODEC_OK)
        return out;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&impl_->codec, &iter)) {
        // The encoder can emit other kinds of packet, which hold no picture data.
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        out.bytes.append(static_cast<const char*>(pkt->data.frame.buf), pkt->data.frame.sz);
        out.keyFrame = out.keyFrame || (pkt->data.frame.flags & VPX_FRAME_IS_KEY);
    }
    if (!out.bytes.empty()) ++frames_;
    return out;
}

struct VideoDecoder::Impl {
    vpx_codec_ctx_t codec{};
    bool ok = false;
    ~Impl() {
        // Only a decoder that was set up is destroyed; the constructor throws with ok still false.
        if (ok) vpx_codec_destroy(&codec);
    }
};

VideoDecoder::VideoDecoder() : impl_(std::make_unique<Impl>()) {
    vpx_codec_dec_cfg_t cfg{};
    cfg.threads = 1;
    impl_->ok = vpx_codec_dec_init(&impl_->codec, vpx_codec_vp8_dx(), &cfg, 0) == VPX_CODEC_OK;
    if (!impl_->ok) throw std::runtime_error("VP8: the decoder cannot be made");
}

VideoDecoder::~VideoDecoder() = default;

// The ten bytes are the three of the tag, three of start code and four of size. Decode reads bytes
// 6 to 9 on the strength of this check.
bool IsVp8KeyFrame(const std::uint8_t* data, std::size_t size) {
    // The frame tag's bit 0 is 0 on a key frame, followed after three bytes by 9d 01 2a.
    return size >= 10 && (data[0] & 1) == 0 && data[3] == 0x9d && data[4] == 0x01 &&
           data[5] == 0x2a;
}

// Input is capped at 4 MiB. On failure `out` is left as it was, since it is written only once a
// whole frame has been decoded.
bool VideoDecoder::Decode(const std::uint8_t* data, std::size_t size, Picture& out) {
    if (size == 0 || size > (1u << 22)) return false;
    if (IsVp8KeyFrame(data, size)) {
        // The size is in the key frame's header: refuse huge pictures before the decoder
        // allocates for them.
        const int w = (data[6] | data[7] << 8) & 0x3FFF, h = (data[8] | data[9] << 8) & 0x3FFF;
        // Each side is 14 bits, low byte first, with two scaling bits above that the mask removes:
        // bytes 80 02 give 640. Frames that are not key frames carry no size and skip this check.
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
    }
    if (vpx_codec_decode(&impl_->codec, data, unsigned(size), nullptr, 0) != VPX_CODEC_OK)
        return false;
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t* img = vpx_codec_get_frame(&impl_->codec, &iter);
    if (!img || img->fmt != VPX_IMG_FMT_I420) return false;
    // Rounded down to even, so that the chroma planes are exactly half: 641 becomes 640.
    const int w = int(img->d_w) & ~1, h = int(img->d_h) & ~1;
    if (w <= 0 || h <= 0) return false;
    if (out.width != w || out.height != h) out.Resize(w, h);
    // Copied row by row because the decoder's stride can be wider than the picture, while `out` is
    // packed tight.
    for (int row = 0; row < h; ++row)
        std::memcpy(out.y.data() + std::size_t(row) * std::size_t(w),
                    img->planes[VPX_PLANE_Y] + std::ptrdiff_t(row) * img->stride[VPX_PLANE_Y],
                    std::size_t(w));
    for (int row = 0; row < h / 2; ++row) {
        std::memcpy(out.u.data() + std::size_t(row) * std::size_t(w / 2),
                    img->planes[VPX_PLANE_U] + std::ptrdiff_t(row) * img->stride[VPX_PLANE_U],
                    std::size_t(w / 2));
        std::memcpy(out.v.data() + std::size_t(row) * std::size_t(w / 2),
                    img->planes[VPX_PLANE_V] + std::ptrdiff_t(row) * img->stride[VPX_PLANE_V],
                    std::size_t(w / 2));
    }
    return true;
}

// ---- Opus

struct AudioEncoder::Impl {
    OpusEncoder* encoder = nullptr;
    ~Impl() {
        if (encoder) opus_encoder_destroy(encoder);
    }
};

AudioEncoder::AudioEncoder(const MediaSettings& s)
    : impl_(std::make_unique<Impl>()), frameSamples_(s.SamplesPerFrame()) {
    // The 1 in the create call is the channel count: the sound is mono.
    int error = 0;
    impl_->encoder = opus_encoder_create(s.sampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!impl_->encoder || error != OPUS_OK)
        throw std::runtime_error("Opus: the encoder cannot be made");
    opus_encoder_ctl(impl_->encoder, OPUS_SET_BITRATE(s.audioBitrate));
    // Redundancy for the next frame rides in each packet, so one lost packet is heard less.
    opus_encoder_ctl(impl_->encoder, OPUS_SET_INBAND_FEC(1));
    // Opus spends bits on that redundancy only when it is told to expect loss.
    opus_encoder_ctl(impl_->encoder, OPUS_SET_PACKET_LOSS_PERC(10));
    opus_encoder_ctl(impl_->encoder, OPUS_SET_COMPLEXITY(5));
}

AudioEncoder::~AudioEncoder() = default;

std::string AudioEncoder::Encode(const std::int16_t* samples) {
    // The size given to Opus is a hard limit, so a packet never exceeds 1000 bytes.
    unsigned char buffer[1000];
    const int n = opus_encode(impl_->encoder, samples, frameSamples_, buffer, sizeof buffer);
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(buffer), std::size_t(n));
}

struct AudioDecoder::Impl {
    OpusDecoder* decoder = nullptr;
    ~Impl() {
        if (decoder) opus_decoder_destroy(decoder);
    }
};

AudioDecoder::AudioDecoder(const MediaSettings& s)
    : impl_(std::make_unique<Impl>()), frameSamples_(s.SamplesPerFrame()) {
    int error = 0;
    impl_->decoder = opus_decoder_create(s.sampleRate, 1, &error);
    if (!impl_->decoder || error != OPUS_OK)
        throw std::runtime_error("Opus: the decoder cannot be made");
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::Decode(const std::uint8_t* data, std::size_t size, std::int16_t* out) {
    // A packet longer than one frame would write past `out`: refused by its sample count.
    if (size == 0 || size > 1500 ||
        opus_decoder_get_nb_samples(impl_->decoder, data, opus_int32(size)) != frameSamples_) {
        // Opus answers a malformed packet with a negative count, which also differs from the frame
        // size and ends up here. `out` is filled in either case, so a caller may play it without
        // looking at the result.
        Conceal(out);
        return false;
    }
    const int n = opus_decode(impl_->decoder, data, opus_int32(size), out, frameSamples_, 0);
    if (n != frameSamples_) {
        Conceal(out);
        return false;
    }
    return true;
}

// Null data tells Opus that a packet was lost, and it extends the sound from its own state. If
// that fails too, the frame is silence, so `out` never holds stale samples.
void AudioDecoder::Conceal(std::int16_t* out) {
    if (opus_decode(impl_->decoder, nullptr, 0, out, frameSamples_, 0) != frameSamples_)
        std::fill_n(out, frameSamples_, std::int16_t{0});
}

}  // namespace tumbora::media
