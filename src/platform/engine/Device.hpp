#pragma once
// What a component asks of the phone itself, recorded so that tests can read it and a front end
// can carry it out: vibration, keeping the screen on, the clipboard, sounds played; and the
// phone's back key, which the front end raises.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/CallAudio.hpp"
#include "platform/engine/Event.hpp"

namespace tumbora::engine {

struct PlayedSound {
    std::string clip;
    double time;
    float volume = 1;              // 0 to 1, the source's volume when it started (the listener's
                                   // volume is applied by whoever plays it)
    bool loop = false;             // repeats until its source stops it
    const void* source = nullptr;  // who started it: StopSounds(source) ends it
};

class DeviceState {
  public:
    // A call's sound between the video engine and the sound card (shared by copies).
    CallAudio& callAudio() { return *callAudio_; }

    void Vibrate() { ++vibrations_; }
    int vibrations() const { return vibrations_; }

    void SetScreenNeverSleep(bool value) { screenNeverSleep_ = value; }
    bool screenNeverSleep() const { return screenNeverSleep_; }

    void SetClipboard(std::string text) {
        clipboard_ = std::move(text);
        if (onClipboard) onClipboard(clipboard_);
    }
    const std::string& clipboard() const { return clipboard_; }

    // The system's share sheet. A desktop has none: the text goes to the clipboard, and the
    // caller tells the player so.
    void ShareText(std::string text) {
        shares_.push_back(text);
        SetClipboard(std::move(text));
    }
    const std::vector<std::string>& shares() const { return shares_; }

    // Opens an address in the system's browser (the store page); recorded either way.
    void OpenURL(std::string url) {
        openedUrls_.push_back(url);
        if (onOpenUrl) onOpenUrl(openedUrls_.back());
    }
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }

    // A PNG of the screen as it is drawn now: the file written, or empty when there is no
    // screen to take (headless) or the front end could not write it.
    std::string TakeScreenshot() {
        ++screenshotRequests_;
        return onScreenshot ? onScreenshot() : std::string();
    }
    int screenshotRequests() const { return screenshotRequests_; }

    // The sounds this device's sources started, in order: the latest kSoundRecord of them, so
    // a program that runs for hours does not keep every step sound it ever played.
    static constexpr size_t kSoundRecord = 4096;
    void RecordSound(PlayedSound sound) {
        if (sounds_.size() >= 2 * kSoundRecord)
            sounds_.erase(sounds_.begin(), sounds_.end() - kSoundRecord);
        sounds_.push_back(std::move(sound));
        if (onSound) onSound(sounds_.back());
    }
    // Ends whatever `source` started that is still sounding.
    void StopSounds(const void* source) {
        if (onSoundStop) onSoundStop(source);
    }
    const std::vector<PlayedSound>& sounds() const { return sounds_; }

    // The game's own sound output as a whole (the audio listener): while paused, no source is
    // heard.
    void SetAudioPaused(bool paused) { audioPaused_ = paused; }
    bool audioPaused() const { return audioPaused_; }
    // The listener's volume, 0 to 1: every source is heard at its own volume times this one,
    // sounds already playing included.
    void SetAudioVolume(float volume) {
        audioVolume_ = volume < 0 ? 0 : volume > 1 ? 1 : volume;
        if (onVolume) onVolume(audioVolume_);
    }
    float audioVolume() const { return audioVolume_; }
    // A source's own volume changed while it may be sounding.
    void SetSourceVolume(const void* source, float volume) {
        if (onSourceVolume) onSourceVolume(source, volume);
    }

    // Runtime permissions ("Camera", "Microphone"). A desktop grants them; a test may refuse one.
    // Requests are recorded; a front end that asks the user answers through SetPermission.
    bool HasPermission(const std::string& name) const { return !refused_.count(name); }
    void SetPermission(const std::string& name, bool granted) {
        if (granted)
            refused_.erase(name);
        else
            refused_.insert(name);
    }
    void RequestPermission(const std::string& name) { permissionRequests_.push_back(name); }
    const std::vector<std::string>& permissionRequests() const { return permissionRequests_; }

    // Front-end hooks: set by the window when there is one.
    std::function<void(const std::string&)> onClipboard;
    std::function<void(const PlayedSound&)> onSound;
    std::function<void(const void* source)> onSoundStop;
    std::function<void(float volume)> onVolume;
    std::function<void(const void* source, float volume)> onSourceVolume;
    std::function<void(const std::string& url)> onOpenUrl;
    std::function<std::string()> onScreenshot;

    // The back key (Escape on a desktop): the front end invokes it, scenes listen.
    Event<> onBack;

  private:
    int vibrations_ = 0;
    bool screenNeverSleep_ = false;
    std::string clipboard_;
    std::vector<std::string> shares_;
    std::vector<std::string> openedUrls_;
    int screenshotRequests_ = 0;
    std::vector<PlayedSound> sounds_;
    bool audioPaused_ = false;
    float audioVolume_ = 1;
    std::set<std::string> refused_;
    std::vector<std::string> permissionRequests_;
    std::shared_ptr<CallAudio> callAudio_ = std::make_shared<CallAudio>();
};

}  // namespace tumbora::engine
