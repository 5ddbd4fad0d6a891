// The picture and sound generator: every file it lists is there, of its size, loadable by the
// engine's resources, not empty; the names the scenes load exist; the boards' cells are where the
// 15 x 15 grid says.
#include <SDL_image.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "SdlFixture.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::sdl::testing {
namespace {

namespace fs = std::filesystem;

// Runs the asset generator once for the whole suite and checks what it wrote. SetUpTestSuite sends
// the output to a temporary folder and reads its catalog.txt into a map of these records by path;
// a picture fills the sizes and border, anything else the seconds, and the rest stays 0. The tests
// on the fixture first assert that the tool succeeded, then compare the records with the files,
// look up the names the scenes need, or sample the board pictures. The last test runs the tool by
// itself and uses none of this shared state.
struct Listed {
    std::string kind, path;
    int width = 0, height = 0, border = 0;
    double seconds = 0;
};

class AssetsTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Leftovers under the same name are removed before the tool runs.
        out_ = fs::temp_directory_path() / ("tumbora-assets-" + std::to_string(getpid()));
        fs::remove_all(out_);
        // The quotes let the paths contain spaces. Only the standard output is dropped, so the
        // tool's error messages still show.
        const std::string command =
            std::string("'") + TUMBORA_ASSET_TOOL + "' --out '" + out_.string() + "' > /dev/null";
        // The status is kept for the tests to assert. If no catalogue was written, the loop below
        // reads nothing and the map stays empty.
        status_ = std::system(command.c_str());
        std::ifstream in(out_ / "catalog.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Listed l;
            // Fields are split at white space, so a path cannot contain a space. What follows the
            // path depends on the kind: three whole numbers for a picture, one length in seconds
            // otherwise.
            fields >> l.kind >> l.path;
            if (l.kind == "picture")
                fields >> l.width >> l.height >> l.border;
            else
                fields >> l.seconds;
            // A path listed twice keeps only its last line.
            listed_[l.path] = l;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(out_); }

    static fs::path out_;
    static int status_;
    static std::map<std::string, Listed> listed_;
};
fs::path AssetsTest::out_;
// Stays at -1 until the tool has run, so a test cannot mistake "not run" for success.
int AssetsTest::status_ = -1;
std::map<std::string, Listed> AssetsTest::listed_;

// Reads a little-endian 16-bit value; the caller must make sure that i + 1 is inside the data. The
// casts to uint8_t stop a negative char from spreading its sign: bytes 80 01 (hex) give 0x0180, or
// 384, where a sign-extended low byte would give -128.
int16_t Sample(const std::vector<char>& d, size_t i) {
    return int16_t(uint8_t(d[i]) | (uint16_t(uint8_t(d[i + 1])) << 8));
}

TEST_F(AssetsTest, EveryListedFileIsThereOfItsSizeAndNotEmpty) {
    ASSERT_EQ(status_, 0);
    ASSERT_GT(listed_.size(), 100u);
    engine::Resources resources(out_);
    for (const auto& [path, l] : listed_) {
        SCOPED_TRACE(path);
        if (l.kind == "picture") {
            const auto sprite = resources.LoadSprite(path);
            EXPECT_EQ(sprite->width, l.width);
            EXPECT_EQ(sprite->height, l.height);
            SDL_Surface* loaded = IMG_Load(sprite->file.c_str());
            ASSERT_NE(loaded, nullptr);
            // After the conversion alpha is the top byte of each pixel, whatever format the file
            // was stored in, so a shift by 24 isolates it.
            SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(loaded);
            // Counts pixels that are at least slightly visible. The pitch is a row's length in
            // bytes and may include padding, so pitch / 4 is used to step between rows, not the
            // width.
            int drawn = 0;
            for (int y = 0; y < s->h; ++y)
                for (int x = 0; x < s->w; ++x)
                    drawn +=
                        (static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x] >> 24) > 0;
            SDL_FreeSurface(s);
            // More than a twentieth must be visible: over 500 pixels for a 100 x 100 picture.
            EXPECT_GT(drawn, l.width * l.height / 20) << "mostly see-through";
            std::ifstream border(out_ / (path + ".border"));
            int value = 0;
            // Reading fails when the .border file is absent or holds no number, and that must be
            // so exactly when the catalogue gives a border of 0.
            EXPECT_EQ(bool(border >> value), l.border > 0);
            if (l.border > 0) {
                EXPECT_EQ(value, l.border);
            }
        } else {
            ASSERT_EQ(l.kind, "sound");
            const auto clip = resources.LoadClip(path);
            EXPECT_NEAR(clip->length, l.seconds, 0.001);
            std::ifstream in(clip->file, std::ios::binary);
            std::vector<char> d((std::istreambuf_iterator<char>(in)), {});
            // 44 bytes is the length of the plain WAV header, so there must be sound data after
            // it. The fixed offsets below rely on that layout.
            ASSERT_GT(d.size(), 44u);
            EXPECT_EQ(std::string(d.data() + 8, 8), "WAVEfmt ");
            EXPECT_EQ(Sample(d, 20), 1) << "PCM";
            EXPECT_EQ(Sample(d, 22), 1) << "mono";
            EXPECT_EQ(Sample(d, 34), 16) << "bits";
            int peak = 0;
            // The condition on i + 1 leaves out a lone last byte. Widening to int before abs lets
            // -32768 become 32768, which does not fit in 16 bits.
            for (size_t i = 44; i + 1 < d.size(); i += 2)
                peak = std::max(peak, std::abs(int(Sample(d, i))));
            EXPECT_GT(peak, 16000) << "silent";
        }
    }
}

TEST_F(AssetsTest, TheScenesFindWhatTheyLoad) {
    ASSERT_EQ(status_, 0);
    std::vector<std::string> needed = {"Sprites/ludoboard",
                                       "Sprites/ludoboard1",
                                       "Sprites/ludoboard2",
                                       "Sprites/ludopawn_pawn",
                                       "Sprites/ludopawn_top",
                                       "Sprites/ludopawn_joint",
                                       "Sprites/ludoPawnRound_0",
                                       "Sprites/ludoPawnRound_1",
                                       "Sprites/ludoPawnRound_2",
                                       "Sprites/video",
                                       "Sprites/volume",
                                       "Sprites/call_end_ico",
                                       "Sprites/crown",
                                       "Sounds/dice",
                                       "Sounds/capture",
                                       "Sounds/home",
                                       "Sounds/turn",
                                       "Sounds/warning",
                                       "Sounds/win"};
    for (int v = 1; v <= 6; ++v)
        needed.push_back("Sprites/dice_" + std::to_string(v));
    for (int p = 1; p <= 4; ++p)
        needed.push_back("Sprites/place_" + std::to_string(p));
    for (int a = 0; a < 12; ++a)
        needed.push_back("Sprites/avatar_" + std::to_string(a));
    // The free emoji pack and the five the shop sells.
    for (int e = 0; e < 6 * 6; ++e)
        needed.push_back("Sprites/emoji_" + std::to_string(e));
    for (const auto& n : needed)
        EXPECT_TRUE(listed_.count(n)) << n;
    // rfind with position 0 can only match at the very start, so this counts the paths that begin
    // with the prefix.
    auto count = [&](const std::string& prefix) {
        return std::count_if(listed_.begin(), listed_.end(),
                             [&](auto& kv) { return kv.first.rfind(prefix, 0) == 0; });
    };
    // Together with the names looked up above, an exact 36 means there is no emoji beyond 0 to 35.
    EXPECT_EQ(count("Sprites/emoji_"), 36);
    EXPECT_GE(count("Sprites/dice_roll_"), 4) << "frames of the rolling die";
    EXPECT_GE(count("Sounds/step_"), 1);
    // The three pawn layers of a set share one rectangle.
    for (const char* set : {"Sprites/ludopawn_", "Sprites/ludoPawnRound_"}) {
        // The prefixes are case-sensitive, so "ludopawn_" does not pick up the "ludoPawnRound_"
        // pictures.
        std::vector<std::pair<int, int>> sizes;
        for (auto& [path, l] : listed_)
            if (path.rfind(set, 0) == 0) sizes.emplace_back(l.width, l.height);
        ASSERT_EQ(sizes.size(), 3u) << set;
        EXPECT_EQ(sizes[0], sizes[1]);
        EXPECT_EQ(sizes[1], sizes[2]);
    }
}

TEST_F(AssetsTest, BoardCellsSitOnTheGrid) {
    ASSERT_EQ(status_, 0);
    const Rgb yellow{255, 163, 0}, green{8, 174, 30}, red{250, 12, 12}, blue{0, 86, 255};
    // Cells by (col, row) from the top left; the centre of each is sampled.
    const struct {
        float col, row;
        Rgb color;
        const char* what;
    } cells[] = {
        {0, 14, yellow, "yellow yard, bottom left"},
        {0, 0, green, "green yard, top left"},
        {14, 0, red, "red yard, top right"},
        {14, 14, blue, "blue yard, bottom right"},
        {7, 13, yellow, "yellow home column"},
        {7, 9, yellow, "yellow home column's end"},
        {1, 7, green, "green home column"},
        {5, 7, green, "green home column's end"},
        {7, 1, red, "red home column"},
        {13, 7, blue, "blue home column"},
        {7.5f, 8.7f, yellow, "yellow home triangle"},
        {6.3f, 7.5f, green, "green home triangle"},
        {7.5f, 6.3f, red, "red home triangle"},
        {8.7f, 7.5f, blue, "blue home triangle"},
    };
    for (const char* board : {"ludoboard", "ludoboard1", "ludoboard2"}) {
        const Picture p(out_ / "Sprites" / (std::string(board) + ".png"));
        ASSERT_EQ(p.width(), p.height());
        // One cell size serves both axes, hence the assertion that the picture is square.
        const float cell = p.width() / 15.0f;
        for (const auto& c : cells) {
            // A whole number names a cell and moves to its middle, while a fraction is already an
            // exact point: 14 becomes 14.5, but 8.7 stays. On a board 750 pixels wide a cell is
            // 50, so cell (0, 14) is sampled at (25, 725).
            const float x = c.col == std::floor(c.col) ? c.col + 0.5f : c.col;
            const float y = c.row == std::floor(c.row) ? c.row + 0.5f : c.row;
            const Rgb got = p.At(int(x * cell), int(y * cell));
            EXPECT_TRUE(Near(got, c.color, 30)) << board << ", " << c.what << ": " << Describe(got);
        }
        // Plain track squares are light on every design.
        const Rgb track = p.At(int(6.5f * cell), int(11.5f * cell));
        EXPECT_GT(track.r + track.g + track.b, 600) << board << ": " << Describe(track);
    }
}

TEST(AssetsTool, RefusesToRunWithoutWhereToWrite) {
    const std::string tool = std::string("'") + TUMBORA_ASSET_TOOL + "'";
    EXPECT_NE(std::system((tool + " > /dev/null 2>&1").c_str()), 0);
    // No folder can be created under /proc, so this fails whatever rights the tests run with.
    EXPECT_NE(std::system((tool + " --out /proc/tumbora-cannot-be-here > /dev/null 2>&1").c_str()),
              0);
    EXPECT_EQ(std::system((tool + " --list > /dev/null").c_str()), 0);
}

}  // namespace
}  // namespace tumbora::sdl::testing
