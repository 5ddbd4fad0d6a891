/*
 * Drives the moving, sounding and scrolling parts of a screen from the application's clock.
 * Animations and tweens keep a start time, compare it with the clock when Update runs, and call
 * back when the run ends. Sounds go through Emit to the device, and scrolling shifts a content
 * object within the range its height allows.
 */
#include <algorithm>

#include "platform/engine/Animation.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/engine/UI.hpp"
#include "platform/engine/Usable.hpp"

namespace tumbora::engine {

// An unknown state leaves the current one running. Playing the current state again restarts its
// clock.
void Animator::Play(const std::string& state) {
    if (!states_.count(state)) {
        app().log().warn("animator on '{}' has no state '{}'", gameObject().Path(), state);
        return;
    }
    current_ = state;
    startedAt_ = app().time();
    ended_ = false;
    played_.push_back(state);
}

void Animator::Update() {
    if (ended_ || current_.empty()) return;
    if (app().time() - startedAt_ < states_[current_]) return;
    // Set before the callbacks, because either may call Play, which clears it for the new state.
    // The name is copied for the same reason: current_ may have changed by the time onStateEnd
    // runs.
    ended_ = true;
    const std::string state = current_;
    if (auto it = endEvents_.find(state); it != endEvents_.end() && it->second) it->second();
    onStateEnd.Invoke(state);
}

// Starts from where the object stands, so a call in mid-move bends the path without a jump; the
// earlier move's callback is dropped unrun. A duration of zero or less finishes inside this call.
void Tween::MoveTo(Vec2 to, double duration, std::function<void()> done) {
    from_ = transform().anchoredPosition;
    to_ = to;
    startedAt_ = app().time();
    duration_ = duration;
    done_ = std::move(done);
    running_ = true;
    if (duration <= 0) Update();
}

void Tween::Update() {
    if (!running_) return;
    const double t = duration_ <= 0 ? 1.0 : (app().time() - startedAt_) / duration_;
    if (t >= 1) {
        transform().anchoredPosition = to_;
        running_ = false;
        // The callback is moved out and running_ cleared first, so it can start the next MoveTo
        // without being overwritten here.
        if (auto done = std::move(done_)) done();
        return;
    }
    transform().anchoredPosition = Lerp(from_, to_, float(t));
}

void AudioSource::Emit(const AudioClipRef& c, bool looping) {
    if (!c) return;
    // Recorded even when muted or paused; only the device is spared the sound.
    played_.push_back(c->name);
    if (mute || app().device().audioPaused()) return;
    app().device().RecordSound(
        {c->name, app().time(), std::clamp(volume, 0.0f, 1.0f), looping, this});
}

void AudioSource::SetVolume(float value) {
    volume = std::clamp(value, 0.0f, 1.0f);
    app().device().SetSourceVolume(this, volume);
}

void AudioSource::Play() {
    if (!clip) return;
    // Playing again restarts the source's clip rather than layering a second copy over it.
    if (playing_) app().device().StopSounds(this);
    playing_ = true;
    startedAt_ = app().time();
    Emit(clip, loop);
}

void AudioSource::PlayOneShot(const AudioClipRef& oneShot) {
    Emit(oneShot, false);
}

void AudioSource::Stop() {
    playing_ = false;
    app().device().StopSounds(this);
}

// Worked out from the clock, since nothing clears playing_ when a clip runs out: a 2 s clip
// started at 10 s counts as playing until 12 s, a looping one until Stop.
bool AudioSource::isPlaying() const {
    if (!playing_ || !clip) return false;
    return loop || app().time() - startedAt_ < clip->length;
}

float ScrollRect::MaxOffset() const {
    // Content 900 high in a view of 600 scrolls by up to 300; content that fits gives 0.
    return std::max(0.0f, contentHeight_ - transform().sizeDelta.y);
}

void ScrollRect::SetContentHeight(float height) {
    contentHeight_ = std::max(0.0f, height);
    // Shorter content may put the old offset out of range, so it is clamped again.
    ScrollTo(offset_);
}

void ScrollRect::ScrollTo(float offset) {
    offset_ = std::clamp(offset, 0.0f, MaxOffset());
    GameObject* c = content.get();
    if (!c) return;
    // The content's resting height is read once, before the first shift. Reading it on later calls
    // would add the offsets up.
    if (!placed_) {
        contentY_ = c->transform().anchoredPosition.y;
        placed_ = true;
    }
    c->transform().anchoredPosition.y = contentY_ + offset_;
}

void SetUsable(GameObject* o, bool usable) {
    if (!o) return;
    if (auto* button = o->GetComponent<Button>()) button->interactable = usable;
    if (auto* image = o->GetComponent<Image>())
        image->color = usable ? Color::White() : Color::Hex(0x8A8A8A);
}

}  // namespace tumbora::engine
