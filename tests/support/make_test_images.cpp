// salvora_test_images <set> <folder>: makes image set <set> as <folder>/<set>
// for the tests of one ctest run. The set appears whole or not at all.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/support/test_images.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fprintf(stderr, "usage: salvora_test_images <set> <folder>\n");
        return 2;
    }
    const std::string name = argv[1];
    const fs::path final = fs::path(argv[2]) / name;
    const fs::path making = fs::path(argv[2]) / (name + ".making");
    try {
        fs::remove_all(final);
        fs::remove_all(making);
        fs::create_directories(making);
        salvora::testing::MakeImageSet(name, making.string());
        fs::rename(making, final);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "image set %s: %s\n", name.c_str(), e.what());
        std::error_code ec;
        fs::remove_all(making, ec);
        return 1;
    }
    return 0;
}
