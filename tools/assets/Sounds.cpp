// Short synthesized sounds: sums of decaying sine partials and filtered noise bursts.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Assets.hpp"
#include "Draw.hpp"

namespace tumbora::assets {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A tone from `start` for `length` seconds: partial k (1-based) at k x freq with amplitude
// amp / k^2, an exponential decay of `decay` per second, a 5 ms attack, and a glide of the pitch
// to freq x `glide` by the end.
void Tone(std::vector<float>& s, int rate, double start, double length, double freq, double amp,
          double decay, int partials = 3, double glide = 1) {
    const size_t from = size_t(start * rate);
    const size_t n = size_t(length * rate);
    double phase = 0;
    for (size_t i = 0; i < n && from + i < s.size(); ++i) {
        const double t = double(i) / rate;
        const double f = freq * (1 + (glide - 1) * t / length);
        phase += f / rate;
        const double env =
            std::min(1.0, t / 0.005) * std::exp(-decay * t) * std::min(1.0, (length - t) / 0.01);
        double v = 0;
        for (int k = 1; k <= partials; ++k)
            v += std::sin(kTwoPi * phase * k) / (k * k);
        s[from + i] += float(amp * env * v);
    }
}

// A noise burst, low-passed by a one-pole filter (smoothing 0..1: higher is duller).
void Burst(std::vector<float>& s, int rate, double start, double length, double amp, double decay,
           double smoothing, Noise& noise) {
    const size_t from = size_t(start * rate);
    const size_t n = size_t(length * rate);
    double y = 0;
    for (size_t i = 0; i < n && from + i < s.size(); ++i) {
        const double t = double(i) / rate;
        y = smoothing * y + (1 - smoothing) * (noise.Next() * 2 - 1);
        s[from + i] += float(amp * std::exp(-decay * t) * y);
    }
}

double Note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// Peaks at 0.8 of full scale.
void Normalize(std::vector<float>& s) {
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    if (peak > 0)
        for (float& v : s)
            v *= 0.8f / peak;
}

}  // namespace

void SynthDie(std::vector<float>& s, int rate) {
    // A die rattling in a cup: knocks coming closer together, each a click and a wooden tone.
    Noise noise(3);
    double t = 0.01, gap = 0.11;
    while (t < 0.55) {
        Burst(s, rate, t, 0.04, 0.7, 90, 0.3, noise);
        Tone(s, rate, t, 0.05, 700 + noise.Next() * 500, 0.35, 70, 2);
        t += gap * (0.7 + noise.Next() * 0.6);
        gap *= 0.86;
    }
    Normalize(s);
}

void SynthStep(std::vector<float>& s, int rate, int variant) {
    // A pawn's hop: a short, dull knock; each variant a little higher.
    Noise noise(11 + variant);
    Tone(s, rate, 0, 0.08, 520 + variant * 70, 0.8, 45, 2, 0.85);
    Burst(s, rate, 0, 0.02, 0.3, 150, 0.5, noise);
    Normalize(s);
}

void SynthCapture(std::vector<float>& s, int rate) {
    Noise noise(5);
    Tone(s, rate, 0, 0.42, 880, 0.8, 6, 4, 0.18);
    Burst(s, rate, 0, 0.12, 0.4, 25, 0.2, noise);
    Normalize(s);
}

void SynthHome(std::vector<float>& s, int rate) {
    const int notes[] = {3, 7, 10, 15};  // C5 E5 G5 C6
    for (int i = 0; i < 4; ++i)
        Tone(s, rate, i * 0.11, 0.3, Note(notes[i]), 0.6, 9, 3);
    Normalize(s);
}

void SynthTurn(std::vector<float>& s, int rate) {
    Tone(s, rate, 0, 0.2, Note(7), 0.7, 14, 4);       // E5
    Tone(s, rate, 0.12, 0.23, Note(12), 0.7, 12, 4);  // A5
    Normalize(s);
}

void SynthWarning(std::vector<float>& s, int rate) {
    // Two beeps: time is running out.
    for (double t : {0.0, 0.25})
        Tone(s, rate, t, 0.09, 1000, 0.7, 8, 2);
    Normalize(s);
}

void SynthWin(std::vector<float>& s, int rate) {
    const int notes[] = {-2, 3, 7, 10};  // G4 C5 E5 G5, then the chord held
    for (int i = 0; i < 4; ++i)
        Tone(s, rate, i * 0.15, 0.2, Note(notes[i]), 0.55, 5, 4);
    for (int n : {3, 7, 10, 15})
        Tone(s, rate, 0.62, 0.95, Note(n), 0.35, 2.5, 4);
    Normalize(s);
}

void SynthLeave(std::vector<float>& s, int rate) {
    Tone(s, rate, 0, 0.22, Note(0), 0.6, 8, 3);     // A4
    Tone(s, rate, 0.2, 0.28, Note(-5), 0.6, 7, 3);  // E4
    Normalize(s);
}

void SynthClick(std::vector<float>& s, int rate) {
    Noise noise(9);
    Burst(s, rate, 0, 0.03, 0.6, 200, 0.1, noise);
    Tone(s, rate, 0, 0.03, 1800, 0.4, 120, 1);
    Normalize(s);
}

void SynthMusic(std::vector<float>& s, int rate) {
    // Four bars of a I-vi-IV-V progression at 96 beats a minute (2.5 s a bar): a soft pad chord
    // per bar, a plucked arpeggio over it and a bass note on each beat. Every note ends inside
    // the loop, so its end joins its start without a click.
    const double bar = 2.5, beat = bar / 4;
    const int chords[4][3] = {{3, 7, 10}, {0, 3, 7}, {-2, 1, 5}, {-2, 2, 5}};  // C Am F G
    const int bass[4] = {-21, -24, -28, -26};
    for (int b = 0; b < 4; ++b) {
        const double at = b * bar;
        for (int n : chords[b])
            Tone(s, rate, at, bar - 0.02, Note(n - 12), 0.12, 0.6, 2);
        for (int i = 0; i < 8; ++i)
            Tone(s, rate, at + i * beat / 2, beat, Note(chords[b][i % 3] + (i >= 4 ? 12 : 0)), 0.18,
                 5, 3);
        for (int i = 0; i < 4; ++i)
            Tone(s, rate, at + i * beat, beat - 0.02, Note(bass[b]), 0.3, 3, 2);
    }
    Normalize(s);  // the music player's source plays it at half volume, under the game's sounds
}

}  // namespace tumbora::assets
