/*
 * Gives window tests a display of their own, an application on a hand-moved clock, and ways to
 * read screenshots back. A gtest environment forks Xvfb before the first test, waits for its
 * display number and exports DISPLAY, so windows opened later connect there. The fixture builds
 * the application in SetUp; a test opens its window and moves clock and window together through
 * Step. Saved images come back as a Picture, whose pixels are compared within a tolerance.
 */
#include "SdlFixture.hpp"

#include <SDL_image.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

namespace tumbora::sdl::testing {

namespace {

// Starts `Xvfb -displayfd`, which picks a free display number and writes it to the pipe.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // goes with the tests, however they end
            close(fds[0]);
            // pipe() leaves its descriptors open across exec, so Xvfb inherits the write end under
            // this same number.
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1400x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            // Reached only when exec fails; _exit skips the exit handlers copied from the test
            // process.
            _exit(127);
        }
        // While the parent held a write end, an Xvfb that died would give no end of file, and the
        // read below would sit out its timeout.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        // Ends at the newline, at end of file, or after 20 seconds without a byte; the bytes "99"
        // and a newline give DISPLAY ":99".
        while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void TearDown() override {
        // pid_ is -1 when pipe or fork failed, and kill(-1) would signal every process this user
        // may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

// Registered during static initialisation, ahead of RUN_ALL_TESTS; gtest owns and deletes the
// environment.
[[maybe_unused]] auto* const gDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

Picture::Picture(const std::filesystem::path& file) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) {
        ADD_FAILURE() << "cannot read " << file << ": " << IMG_GetError();
        return;
    }
    // One fixed format puts the bytes in r, g, b order whatever the file's own depth.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    w_ = s->w;
    h_ = s->h;
    pixels_.resize(size_t(w_) * h_);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // Rows lie pitch bytes apart, which padding can make more than 3 * w_.
            const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 3;
            pixels_[size_t(y) * w_ + x] = {p[0], p[1], p[2]};
        }
    SDL_FreeSurface(s);
}

Rgb Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) {
        ADD_FAILURE() << "pixel " << x << "," << y << " outside " << w_ << "x" << h_;
        return {-1, -1, -1};
    }
    return pixels_[size_t(y) * w_ + x];
}

size_t Picture::Colours() const {
    std::set<int> seen;
    for (const Rgb& c : pixels_)
        seen.insert((c.r / 16) << 8 | (c.g / 16) << 4 | (c.b / 16));
    return seen.size();
}

bool UntilOnBothClocks(const engine::Clock& clock, double seconds,
                       const std::function<bool()>& done, const std::function<void()>& frame) {
    const double until = clock.Now() + seconds;
    const auto wallUntil =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // `frame` has to advance the virtual clock, or this loop cannot end; the check after it counts
    // what the last frame did.
    while (clock.Now() < until || std::chrono::steady_clock::now() < wallUntil) {
        if (done()) return true;
        frame();
    }
    return done();
}

bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

void WindowTest::SetUp() {
    engine::ApplicationOptions o;
    o.name = "window-test";
    o.seed = 1;
    o.clock = &clock;
    o.resourceRoot = TUMBORA_ASSET_DIR;
    app = std::make_unique<engine::Application>(std::move(o));
}

void WindowTest::TearDown() {
    // The window was built on *app, so it goes first.
    window.reset();
    app.reset();
}

void WindowTest::OpenWindow(WindowOptions options) {
    window = std::make_unique<Window>(*app, options);
}

void WindowTest::Step(double dt) {
    clock.Advance(dt);
    window->Frame();
}

engine::GameObject& WindowTest::Box(const std::string& name, engine::Vec2 at, engine::Vec2 size,
                                    engine::Color color, engine::GameObject* parent) {
    engine::GameObject& g = parent ? parent->CreateChild(name) : app->CreateObject(name);
    g.transform().anchoredPosition = at;
    g.transform().sizeDelta = size;
    g.AddComponent<engine::Image>().color = color;
    return g;
}

std::filesystem::path WindowTest::TempFile(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() / "tumbora-sdl-tests";
    std::filesystem::create_directories(dir);
    std::string base = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised test names contain '/', which would otherwise name folders that do not exist.
    std::replace(base.begin(), base.end(), '/', '_');
    return dir / (base + "-" + std::to_string(getpid()) + "-" + name);
}

}  // namespace tumbora::sdl::testing
