// The Linux backend's part of F12 (the policy is picture_saving.h's): the
// picture file made with O_EXCL, the PNG written into it by libpng, and the
// path printed on stdout. Any thread; depends on libpng and POSIX.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../platform.h"

namespace kit {
namespace platform {

NewFile createPictureFile(const std::string& name, PictureFile& file, std::string& error) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return NewFile::exists;
    if (fd < 0) {
        error = "cannot create " + name + ": " + std::strerror(errno);
        return NewFile::failed;
    }
    file.handle = fd;
    file.name = name;
    char folder[4096];
    file.path = getcwd(folder, sizeof folder) ? std::string(folder) + "/" + name : name;
    return NewFile::created;
}

bool encodePicture(PictureFile& file, const std::uint32_t* pixels, int width, int height, std::string& error) {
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

    const int fd = static_cast<int>(file.handle);
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        error = "cannot write " + file.name + ": " + std::strerror(errno);
        close(fd);
        file.handle = -1;
        unlink(file.name.c_str());
        return false;
    }
    file.handle = -1;  // the stream owns it now
    const bool encoded = png_image_write_to_stdio(&image, stream, 0, rows.data(), 0, nullptr) != 0;
    const std::string encodeError = image.message;
    png_image_free(&image);
    const int closeErrno = std::fclose(stream) == 0 ? 0 : errno;
    if (encoded && closeErrno == 0) return true;
    error = "cannot write " + file.name + ": " + (encoded ? std::strerror(closeErrno) : encodeError);
    unlink(file.name.c_str());
    return false;
}

void printLine(const std::string& utf8) {
    std::printf("%s\n", utf8.c_str());
    std::fflush(stdout);
}

}  // namespace platform
}  // namespace kit
