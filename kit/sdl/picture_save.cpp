/*
 * Saves a picture as a PNG in the current folder under the first free number and returns its path.
 * savePicture copies the pixels into rows laid out for Cairo, createFreshFile claims a file, and
 * Cairo encodes straight into that descriptor through writeToFd. An empty return means failure,
 * with the reason in `error`.
 */
#include "picture_save.h"

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "../picture_file.h"
#include "canvas_surface.h"

namespace kit {
namespace {

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
    // A short write only moves the window on: if 5000 of 8192 bytes are taken, the next pass
    // offers the other 3192. A result of 0 counts as an error, so the loop cannot spin.
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// Creates the first free "<stem>-<n>.png"; -1 with `error` set on failure.
int createFreshFile(const std::string& programName, std::string& name, std::string& error) {
    for (int n = 1; n < 1000000; ++n) {
        name = pictureFileName(programName, n);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        // Only a taken name leads to the next number; with 1 and 2 present, n = 3 is created.
        // Other errors, such as a read-only folder, end the search at once.
        if (errno != EEXIST) {
            error = "cannot create " + name + ": " + std::strerror(errno);
            return -1;
        }
    }
    error = "no free file name for the picture";
    return -1;
}

}  // namespace

std::string savePicture(const std::uint32_t* pixels, int width, int height,
                        const std::string& programName, std::string& error) {
    // Held until return, so other users of this lock wait through the encoding and the disk writes
    // too.
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    std::vector<unsigned char> copy(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(copy.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                    pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width) * 4);
    // The surface borrows the memory of `copy`, so it is destroyed on each path before the vector
    // goes.
    cairo_surface_t* picture =
        cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_RGB24, width, height, stride);

    std::string name;
    int fd = createFreshFile(programName, name, error);
    if (fd < 0) {
        cairo_surface_destroy(picture);
        return std::string();
    }
    const cairo_status_t status = cairo_surface_write_to_png_stream(picture, writeToFd, &fd);
    cairo_surface_destroy(picture);
    // Some file systems report a failed write only at close, so its result decides success as
    // well.
    const bool closed = close(fd) == 0;
    if (status != CAIRO_STATUS_SUCCESS || !closed) {
        error = "cannot write " + name + ": " +
                (status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : std::strerror(errno));
        unlink(name.c_str());
        return std::string();
    }
    char cwd[4096];
    // The picture is already written here; without a folder name the bare file name still reports
    // success.
    if (getcwd(cwd, sizeof cwd) == nullptr) return name;
    return std::string(cwd) + "/" + name;
}

}  // namespace kit
