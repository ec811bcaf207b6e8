// Saving the canvas as a PNG file on Windows (F12): the picture is encoded
// through the Windows Imaging Component and written to a new file, never
// over an existing one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kit {
namespace win {

// Encodes a top-down picture of 32-bit words laid out 0x00RRGGBB (a 32-bit
// DIB section's rows) as a 24-bit PNG file's bytes. Needs COM initialised
// on the calling thread. False, with a one-line reason, when WIC fails.
bool encodePng(const std::uint32_t* pixels, int width, int height, std::vector<std::uint8_t>& png,
               std::string& error);

// Writes the bytes to the first of pathOf(1), pathOf(2), ... (UTF-8 paths)
// that does not exist yet, creating it exclusively, so an existing file is
// never touched. Returns the full path of the file written (UTF-16), or an
// empty string with a one-line reason.
std::wstring writeNewFile(const std::function<std::string(int)>& pathOf, const std::vector<std::uint8_t>& bytes,
                          std::string& error);

}  // namespace win
}  // namespace kit
