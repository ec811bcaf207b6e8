// The Windows backend's part of F12 (the policy is picture_saving.h's): the
// PNG encoded by the Windows Imaging Component, written into the first free
// name of its series in the current folder, and the path printed on stdout.
// The encoder runs on the kit's saving thread, which gets COM here.
//
// Thread rules: any thread; each thread that encodes initialises COM for
// itself once. Depends on WIC (ole32, windowscodecs).
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../platform.h"
#include "wide_text.h"

namespace kit {
namespace win {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (p_) p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

std::string failure(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(result));
    return std::string(what) + " (error 0x" + code + ")";
}

// Encodes a top-down picture of 32-bit words laid out 0x00RRGGBB (a 32-bit
// DIB section's rows) as a 24-bit PNG file's bytes. Needs COM initialised
// on the calling thread. False, with a one-line reason, when WIC fails.
bool encodePng(const std::uint32_t* pixels, int width, int height, std::vector<std::uint8_t>& png,
               std::string& error) {
    png.clear();
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        error = "the picture size is not usable";
        return false;
    }
    // 24-bit BGR rows, the layout every PNG encoder of WIC takes; each row
    // padded to a multiple of 4 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    std::vector<BYTE> rows(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* from = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        BYTE* to = &rows[static_cast<std::size_t>(y) * stride];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t word = from[x];
            to[3 * x] = static_cast<BYTE>(word & 0xFF);
            to[3 * x + 1] = static_cast<BYTE>((word >> 8) & 0xFF);
            to[3 * x + 2] = static_cast<BYTE>((word >> 16) & 0xFF);
        }
    }

    ComRef<IWICImagingFactory> factory;
    HRESULT r = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 factory.outVoid());
    if (FAILED(r)) {
        error = failure("the imaging component is not available", r);
        return false;
    }
    ComRef<IStream> stream;
    r = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    if (FAILED(r)) {
        error = failure("no memory for the picture", r);
        return false;
    }
    ComRef<IWICBitmapEncoder> encoder;
    r = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
    if (SUCCEEDED(r)) r = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    ComRef<IWICBitmapFrameEncode> frame;
    ComRef<IPropertyBag2> options;
    if (SUCCEEDED(r)) r = encoder->CreateNewFrame(frame.out(), options.out());
    if (SUCCEEDED(r)) r = frame->Initialize(options.get());
    if (SUCCEEDED(r)) r = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(r)) r = frame->SetPixelFormat(&format);
    if (SUCCEEDED(r) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) r = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(r))
        r = frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(stride), static_cast<UINT>(rows.size()),
                               rows.data());
    if (SUCCEEDED(r)) r = frame->Commit();
    if (SUCCEEDED(r)) r = encoder->Commit();
    if (FAILED(r)) {
        error = failure("the picture cannot be encoded as PNG", r);
        return false;
    }

    // The stream's length is where the encoder left it.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER end;
    r = stream->Seek(zero, STREAM_SEEK_CUR, &end);
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(r)) r = GetHGlobalFromStream(stream.get(), &memory);
    if (FAILED(r) || end.QuadPart == 0 || end.QuadPart > 0x7FFFFFFF) {
        error = failure("the encoded picture cannot be read back", r);
        return false;
    }
    const void* bytes = GlobalLock(memory);
    if (!bytes) {
        error = failure("the encoded picture cannot be read back", HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    png.assign(first, first + static_cast<std::size_t>(end.QuadPart));
    GlobalUnlock(memory);
    return true;
}

// COM for the imaging component, once on each thread that encodes; a
// failure shows as the encoder's own.
void initialiseCom() {
    thread_local const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)initialised;
}

// Writes the bytes to the first of folder\nameFor(1), folder\nameFor(2), ...
// that does not exist yet, creating it exclusively, so an existing file is
// never touched. The full path of the file written (UTF-16), or an empty
// string with a one-line reason.
std::wstring writeNewFile(const std::wstring& folder, const std::function<std::string(int)>& nameFor,
                          const std::vector<std::uint8_t>& bytes, std::string& error) {
    for (int n = 1; n < INT_MAX; ++n) {
        const std::wstring name = widen(nameFor(n));
        const bool joined = folder.empty() || folder.back() == L'\\' || folder.back() == L'/';
        const std::wstring path = joined ? folder + name : folder + L"\\" + name;
        // CREATE_NEW fails on an existing file: nothing is ever overwritten,
        // even when another program makes the same name meanwhile.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            error = "the picture file cannot be created (system error " + std::to_string(code) + ")";
            return std::wstring();
        }
        DWORD written = 0;
        const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        const DWORD writeError = GetLastError();
        const BOOL closed = CloseHandle(file);
        if (!ok || written != bytes.size() || !closed) {
            error = "the picture file cannot be written (system error " + std::to_string(writeError) + ")";
            DeleteFileW(path.c_str());  // a partial file of ours
            return std::wstring();
        }
        wchar_t full[MAX_PATH * 4];
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(sizeof full / sizeof full[0]), full, nullptr);
        if (length == 0 || length >= sizeof full / sizeof full[0]) return path;
        return std::wstring(full, length);
    }
    error = "every picture file name is taken";
    return std::wstring();
}

}  // namespace
}  // namespace win

namespace platform {

std::string picturesFolder() {
    // The current folder, as the path the files' names are joined to.
    wchar_t folder[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(sizeof folder / sizeof folder[0]), folder);
    if (length == 0 || length >= sizeof folder / sizeof folder[0]) return std::string();
    return win::narrow(folder);
}

bool writePictureFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                      const std::uint32_t* pixels, int width, int height, std::string& path, std::string& error) {
    win::initialiseCom();
    std::vector<std::uint8_t> png;
    if (!win::encodePng(pixels, width, height, png, error)) return false;
    const std::wstring written = win::writeNewFile(win::widen(folder), nameFor, png, error);
    if (written.empty()) return false;
    path = win::narrow(written.c_str());
    return true;
}

// Windows gets no notice beyond the printed path.
void announcePicture(const std::string& path) { (void)path; }

void printLine(const std::string& utf8) {
    // UTF-16 to a console, the ANSI code page's bytes to a file or pipe.
    const std::wstring line = win::widen(utf8);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        const std::wstring text = line + L"\r\n";
        DWORD written = 0;
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int n = WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, &bytes[0], n, nullptr, nullptr);
    std::fputs(bytes.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace platform
}  // namespace kit
