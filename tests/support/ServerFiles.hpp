#pragma once
// What the private test servers share: reading a server's log for an error message, and a
// random password for a server that lives as long as a test.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace tumbora::testing {

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string RandomPassword() {
    std::random_device random;
    std::string out;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        out += digits[random() % 16];
    return out;
}

}  // namespace tumbora::testing
