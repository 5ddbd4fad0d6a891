// tumbora-assets: draws every picture and synthesizes every sound the scenes load, into a folder
// laid out as the game's resources expect (<out>/Sprites/<name>.png, <out>/Sounds/<name>.wav).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Assets.hpp"

namespace fs = std::filesystem;
using namespace tumbora::assets;

namespace {

// Cairo reports errors through status values, so nothing is thrown until both the context and the
// surface are released. A failed drawing skips the PNG write and passes its own status on to the
// error message.
void WritePng(const Asset& a, const fs::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width, a.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    a.draw(cr, a.width, a.height);
    // A cairo context keeps its first error, so this one check covers all the calls the callback
    // made on it. It has to be read before the context is destroyed.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t written =
        drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png(surface, file.c_str()) : drawn;
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + file.string() + ": " +
                                 cairo_status_to_string(written));
}

// Low byte first, as WAV needs, whatever the byte order of the host: 0x1234 goes out as 34 12.
void Put16(std::ofstream& out, uint16_t v) {
    const char b[2] = {char(v & 0xff), char(v >> 8)};
    out.write(b, 2);
}
void Put32(std::ofstream& out, uint32_t v) {
    Put16(out, uint16_t(v & 0xffff));
    Put16(out, uint16_t(v >> 16));
}

// 16-bit PCM, mono.
void WriteWav(const Asset& a, const fs::path& file) {
    // The buffer starts silent because the synth functions add into it, and its size is the limit
    // at which they cut off notes that run over.
    std::vector<float> samples(size_t(std::lround(a.seconds * kSoundRate)), 0.0f);
    a.synth(samples, kSoundRate);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and
    // 8 for the data header make 36, plus the samples.
    Put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kSoundRate);
    // Bytes per second, then bytes per sample frame and bits per sample; all three must agree with
    // 16-bit mono.
    Put32(out, kSoundRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, bytes);
    // Clamping comes first so that the scaled value fits 16 bits: 0.8 becomes 26214, and anything
    // above 1 becomes 32767.
    for (float v : samples)
        Put16(out, uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
    // Closing flushes the buffered data, so a late write error still shows in the test below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Shared by --list and catalog.txt, so both show the same text. The caller adds the line break.
std::string Line(const Asset& a) {
    char buf[256];
    if (a.isPicture())
        std::snprintf(buf, sizeof buf, "picture %s %d %d %d", a.path.c_str(), a.width, a.height,
                      a.border);
    else
        std::snprintf(buf, sizeof buf, "sound %s %.3f", a.path.c_str(), a.seconds);
    return buf;
}

void Generate(const fs::path& out) {
    std::string index;
    for (const Asset& a : Catalog()) {
        const fs::path file = out / (a.path + (a.isPicture() ? ".png" : ".wav"));
        fs::create_directories(file.parent_path());
        if (a.isPicture()) {
            WritePng(a, file);
            // Sliced pictures carry the width of their fixed edge beside them.
            const fs::path border = out / (a.path + ".border");
            if (a.border > 0) {
                std::ofstream(border) << a.border << "\n";
            } else {
                // Clears a border file left by an earlier run in which the picture was sliced; a
                // file that isn't there is no error.
                fs::remove(border);
            }
        } else {
            WriteWav(a, file);
        }
        index += Line(a) + "\n";
    }
    // Written last: its presence says the folder is complete.
    const fs::path catalog = out / "catalog.txt";
    std::ofstream(catalog, std::ios::trunc) << index;
    if (!fs::exists(catalog)) throw std::runtime_error("cannot write " + catalog.string());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Draws the pictures and synthesizes the sounds of Tumbora."};
    std::string out;
    bool list = false;
    app.add_option("--out", out,
                   "Folder to write Sprites/*.png, Sounds/*.wav and catalog.txt into");
    app.add_flag("--list", list, "Print the catalogue (kind, path, size) and write nothing");
    CLI11_PARSE(app, argc, argv);

    // Checked before either mode runs, so a mismatch stops the tool before it lists or writes
    // anything.
    if (EmojiCount() != kEmojiPacks * kEmojiPerPack) {
        std::cerr << "tumbora-assets: " << EmojiCount() << " emoji drawn for "
                  << kEmojiPacks * kEmojiPerPack << " places in the packs\n";
        return 1;
    }
    if (list) {
        for (const Asset& a : Catalog())
            std::cout << Line(a) << "\n";
        return 0;
    }
    // Tested by hand, not marked as required in the parser, because --list works without a folder.
    if (out.empty()) {
        std::cerr << "tumbora-assets: --out FOLDER is required (or --list)\n";
        return 2;
    }
    // A failure is remembered, not returned at once, so the cleanup below runs either way.
    int status = 0;
    try {
        Generate(out);
    } catch (const std::exception& e) {
        std::cerr << "tumbora-assets: " << e.what() << "\n";
        status = 1;
    }
    // Let go of the font caches the text drawing filled, so leak checkers see a clean exit.
    cairo_debug_reset_static_data();
    // Comes after the cairo reset, since cairo's font caches can still hold fontconfig objects.
    FcFini();
    if (status != 0) return status;
    std::cout << "tumbora-assets: " << Catalog().size() << " files in " << out << "\n";
    return 0;
}
