/*
 * Checks a rendered picture against a stored PNG pixel by pixel and, on failure, saves the picture
 * and a map of the differences; with the update variable set to "1" it stores the picture as the
 * new reference and compares nothing.
 */
#include <cstdlib>
#include <filesystem>

#include "DrawFixture.h"

void ExpectMatchesReference(const Picture& actual, const std::string& name, int tolerance, int maxPixels) {
    const std::string reference = std::string(VX_SOURCE_DIR) + "/tests/draw/reference/" + name + ".png";
    const char* update = std::getenv("VX_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        ASSERT_TRUE(DeviceSavePng(reference, actual.pixels, actual.width, actual.height)) << reference;
        return;
    }
    Picture expected;
    ASSERT_TRUE(DeviceLoadPng(reference, expected.pixels, &expected.width, &expected.height))
        << "no reference picture " << reference << ": run tools/update-references.sh";
    // Sizes must match before the loop, which reads both pictures at coordinates bounded by the
    // actual one.
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);

    std::vector<DWORD> diff(actual.pixels.size(), 0xFF000000u);
    int differing = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            const DWORD a = actual.At(x, y), e = expected.At(x, y);
            int worst = 0;
            // Shifts 0, 8 and 16 cover the three low bytes; the top byte is not compared.
            for (int shift = 0; shift <= 16; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                 static_cast<int>((e >> shift) & 0xFF)));
            if (worst > tolerance) {
                ++differing;
                diff[static_cast<size_t>(y) * actual.width + x] = 0xFFFF0000u;
            } else {
                // Matching pixels are dimmed to a quarter (0xFF becomes 0x3F) so that red stands
                // out; the mask drops bits shifted in from the neighbouring byte.
                diff[static_cast<size_t>(y) * actual.width + x] = 0xFF000000u | ((a >> 2) & 0x3F3F3F);
            }
        }
    if (differing > maxPixels) {
        const std::string out = std::string(VX_BINARY_DIR) + "/surface-" + name;
        DeviceSavePng(out + "-actual.png", actual.pixels, actual.width, actual.height);
        DeviceSavePng(out + "-diff.png", diff, actual.width, actual.height);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from " << reference << "; see " << out
                      << "-actual.png and " << out << "-diff.png (differences in red)";
    }
}
