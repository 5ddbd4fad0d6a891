/*
 * Turns creative files or a built-in set into adverts and keeps the record of each one handed out
 * until it ends. Load picks a creative by rotation and opens a view, Shown stamps the view's
 * start, and Finished closes it and decides whether it earned its reward, so the three calls must
 * come in that order for a reward. Views live in two maps, by id and by serial, that change
 * together under one mutex. Expired or surplus views are dropped when a new one is loaded.
 */
#include "server/ads/AdsCore.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tumbora::server {
namespace {

constexpr std::size_t kMaxCreativeFiles = 64;
constexpr std::size_t kMaxCreativeBytes = 16 * 1024;
constexpr std::size_t kMaxText = 200;

// Sixteen random bytes become 32 hex digits; the buffer has one more place for the terminating NUL
// that sodium_bin2hex writes.
std::string NewViewId() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::optional<AdCreativeSource> ParseCreative(const std::string& name, const std::string& text) {
    // With exceptions switched off, bad JSON yields a discarded value, which is not an object, so
    // the next test refuses it too.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    AdCreativeSource c;
    c.name = name;
    auto format = str("format");
    auto headline = str("headline");
    auto body = str("body");
    if (!format || !headline || !body || headline->size() > kMaxText || body->size() > kMaxText)
        return std::nullopt;
    auto f = protocol::ParseAdFormat(*format);
    if (!f) return std::nullopt;
    c.format = *f;
    c.headline = *headline;
    c.body = *body;
    // Both colours are optional, but one that is present and malformed rejects the whole creative
    // instead of falling back to the default.
    for (auto [key, out] : {std::pair{"background", &c.background}, {"accent", &c.accent}}) {
        if (!j.contains(key)) continue;
        auto v = str(key);
        auto rgb = v ? protocol::ParseRgb(*v) : std::nullopt;
        if (!rgb) return std::nullopt;
        *out = *rgb;
    }
    // A missing length leaves 0, which Load replaces with the settings' length. A given one must
    // lie from 1 to 60, both included.
    if (auto it = j.find("seconds"); it != j.end()) {
        if (!it->is_number() || it->get<double>() < 1 || it->get<double>() > 60)
            return std::nullopt;
        c.seconds = it->get<double>();
    }
    return c;
}

}  // namespace

std::vector<AdCreativeSource> ReadAdCreatives(const std::filesystem::path& folder,
                                              std::vector<std::string>* skipped) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    // The error code keeps a missing folder from throwing: the iterator is then already at its end
    // and the list stays empty.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".json")
            files.push_back(entry.path());
    // Directory order is unspecified, so sorting comes before the cut to make both the files kept
    // and the later rotation repeatable.
    std::sort(files.begin(), files.end());
    if (files.size() > kMaxCreativeFiles) files.resize(kMaxCreativeFiles);
    std::vector<AdCreativeSource> out;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // One byte more than the limit is requested, so an oversized file shows itself without
        // being read whole: 16385 bytes read means too long, 16384 still passes.
        std::string text(kMaxCreativeBytes + 1, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(std::size_t(in.gcount()));
        auto c = text.size() <= kMaxCreativeBytes ? ParseCreative(file.stem().string(), text)
                                                  : std::nullopt;
        if (c)
            out.push_back(std::move(*c));
        else if (skipped)
            skipped->push_back(file.filename().string());
    }
    return out;
}

std::vector<AdCreativeSource> GeneratedAdCreatives() {
    using protocol::AdFormat;
    return {
        {"master-mode", AdFormat::Interstitial, "Try Master mode",
         "Two pawns make a joint. Capture before you go home!", 0x1E3A5F, 0xFFC83D, 0},
        {"invite", AdFormat::Interstitial, "Play with friends",
         "Make a private table and share its four-digit code.", 0x2E7D32, 0xFFFFFF, 0},
        {"wheel", AdFormat::Rewarded, "Spin, roll, win",
         "The fortune wheel gives a free spin every few hours.", 0x6A1B9A, 0xFFC83D, 0},
        {"quick", AdFormat::Rewarded, "Quick games",
         "One pawn home and you are through. Fast tables for busy days.", 0xC62828, 0xFFFFFF, 0},
    };
}

// Works per format: a folder holding just interstitials keeps them and gains the two generated
// rewarded clips, so neither format is left without a creative.
std::vector<AdCreativeSource> WithGeneratedWhereMissing(std::vector<AdCreativeSource> creatives) {
    for (auto format : {protocol::AdFormat::Interstitial, protocol::AdFormat::Rewarded}) {
        auto of = [format](const AdCreativeSource& c) { return c.format == format; };
        if (std::any_of(creatives.begin(), creatives.end(), of)) continue;
        for (auto& c : GeneratedAdCreatives())
            if (of(c)) creatives.push_back(c);
    }
    return creatives;
}

// The settings are moved into their member first, and the limiter is then built from that member,
// so settings_ must stay declared before loads_.
AdsCore::AdsCore(AdsSettings settings, std::vector<AdCreativeSource> creatives, NowFn elapsed)
    : settings_(std::move(settings)),
      creatives_(std::move(creatives)),
      elapsed_(std::move(elapsed)),
      loads_(settings_.loadsPerAddress) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    // Indexing creates a zero entry per configured unit, so Counts lists units that have had no
    // request yet.
    for (const auto& u : settings_.interstitialUnits)
        counts_[u];
    for (const auto& u : settings_.rewardedUnits)
        counts_[u];
}

// The caller must hold mutex_. Serials rise with creation time, so the walk can stop at the first
// view that is neither expired nor surplus. It also stops with one place free: at a limit of 20000
// with 20000 open, one goes and the new view makes 20000 again.
void AdsCore::Forget(std::int64_t now) {
    while (!byAge_.empty()) {
        auto oldest = byAge_.begin();
        auto it = views_.find(oldest->second);
        const bool expired =
            it == views_.end() || now - it->second.createdMs > settings_.viewLifetimeMs;
        if (!expired && views_.size() < settings_.maxOpenViews) break;
        if (it != views_.end()) views_.erase(it);
        byAge_.erase(oldest);
    }
}

std::variant<protocol::AdCreative, AdsCore::Fault> AdsCore::Load(
    const protocol::AdLoadRequest& request, const std::string& peer) {
    using protocol::AdFormat;
    if (!protocol::IsAdUnitId(request.unit)) return Fault{"InvalidRequest", "not an ad unit id"};
    // The limiter has its own lock, so this runs before mutex_ is taken. With the default limit an
    // address may load 30 adverts at once, then one per second.
    if (loads_.Take(peer, elapsed_()) > 0)
        return Fault{"TooManyRequests", "too many adverts asked for"};
    const auto& units = request.format == AdFormat::Rewarded ? settings_.rewardedUnits
                                                             : settings_.interstitialUnits;
    std::lock_guard lock(mutex_);
    // The unit must be configured for the requested format; a rewarded unit asked for an
    // interstitial gets NoFill. Passing this check also means the counts lookup below adds no new
    // key.
    if (std::find(units.begin(), units.end(), request.unit) == units.end())
        return Fault{"NoFill", "no adverts for this unit"};
    auto& counts = counts_[request.unit];
    ++counts.requests;
    std::vector<const AdCreativeSource*> fitting;
    for (const auto& c : creatives_)
        if (c.format == request.format) fitting.push_back(&c);
    if (fitting.empty()) {
        ++counts.noFills;
        return Fault{"NoFill", "no creative of this format"};
    }
    const auto now = elapsed_();
    Forget(now);
    // Rotation uses the serial shared by both formats: with two fitting creatives, serial 4 takes
    // the first and serial 5 the second.
    const AdCreativeSource& source = *fitting[served_ % fitting.size()];
    protocol::AdCreative out;
    out.view = NewViewId();
    out.unit = request.unit;
    out.format = request.format;
    out.headline = source.headline;
    out.body = source.body;
    out.background = source.background;
    out.accent = source.accent;
    if (request.format == AdFormat::Rewarded)
        out.seconds = source.seconds > 0 ? source.seconds : settings_.rewardedSeconds;
    else
        out.closeAfter = settings_.interstitialCloseAfter;
    const std::uint64_t serial = served_++;
    // The view keeps the clip length promised to the client, so Finished judges by the same
    // figure. Its serial is the key in byAge_, which lets Finished remove both entries.
    views_[out.view] = View{request.unit, request.format, out.seconds, now, std::nullopt, serial};
    byAge_[serial] = out.view;
    return out;
}

std::optional<AdsCore::Fault> AdsCore::Shown(const std::string& view) {
    std::lock_guard lock(mutex_);
    auto it = views_.find(view);
    if (it == views_.end()) return Fault{"UnknownView", "no such advert view"};
    // A repeated report neither restarts the clock nor counts a second impression.
    if (!it->second.shownMs) {
        it->second.shownMs = elapsed_();
        ++counts_[it->second.unit].impressions;
    }
    return std::nullopt;
}

std::variant<bool, AdsCore::Fault> AdsCore::Finished(const std::string& view) {
    std::lock_guard lock(mutex_);
    auto it = views_.find(view);
    if (it == views_.end()) return Fault{"UnknownView", "no such advert view"};
    // Copied because the erase below destroys the stored view while its fields are still needed.
    // Removing it before judging means an early report uses the view up as well.
    const View v = it->second;
    byAge_.erase(v.serial);
    views_.erase(it);
    if (v.format != protocol::AdFormat::Rewarded || !v.shownMs) return false;
    // A 5 second clip shown at 1000 ms pays from 6000 ms on; a report at 5999 ms returns false.
    const bool whole = elapsed_() - *v.shownMs >= std::int64_t(v.seconds * 1000);
    if (whole) ++counts_[v.unit].completions;
    return whole;
}

std::map<std::string, AdUnitCounts> AdsCore::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

}  // namespace tumbora::server
