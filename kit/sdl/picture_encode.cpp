// The Linux backend's part of F12 (the policy is picture_saving.h's): the
// pictures folder (pictures_folder.h), the PNG written by libpng into a file
// that appears whole or not at all (whole_file.h), the path printed on
// stdout, and the desktop notification (desktop_notification.h). Any
// thread; depends on libpng, libdbus and POSIX.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../platform.h"
#include "../program_identity.h"
#include "desktop_notification.h"
#include "pictures_folder.h"
#include "whole_file.h"

namespace kit {
namespace {

// Encodes the picture as a PNG into the stream.
bool encodePng(std::FILE* stream, const std::uint32_t* pixels, int width, int height, std::string& error) {
    // libpng's simple interface takes no unused fourth byte: blue, green,
    // red bytes, as the xRGB words hold them from their low byte up.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint8_t* out = rows.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
        const std::uint32_t word = pixels[i];
        *out++ = static_cast<std::uint8_t>(word);
        *out++ = static_cast<std::uint8_t>(word >> 8);
        *out++ = static_cast<std::uint8_t>(word >> 16);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGR;
    // Quicker compression for a somewhat larger file: a save is asked for
    // with a key press and should be on the disk soon after.
    image.flags = PNG_IMAGE_FLAG_FAST;
    const bool encoded = png_image_write_to_stdio(&image, stream, 0, rows.data(), 0, nullptr) != 0;
    if (!encoded) error = image.message;
    png_image_free(&image);
    return encoded;
}

}  // namespace

namespace platform {

std::string picturesFolder() { return sdl::picturesFolder(); }

bool writePictureFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                      const std::uint32_t* pixels, int width, int height, std::string& path, std::string& error) {
    return sdl::writeWholeFile(
        folder, nameFor,
        [&](std::FILE* stream, std::string& why) { return encodePng(stream, pixels, width, height, why); }, path,
        error);
}

void announcePicture(const std::string& path) {
    const ProgramIdentity* identity = programIdentity();
    const std::string name = identity && identity->name ? identity->name : core::programName();
    std::string error;
    // Where the desktop has no notification service, the printed path is
    // all there is; nothing else to report.
    sdl::showNotification(sdl::Notification{name, name, name, "Picture saved", path}, error);
}

void printLine(const std::string& utf8) {
    std::printf("%s\n", utf8.c_str());
    std::fflush(stdout);
}

}  // namespace platform
}  // namespace kit
