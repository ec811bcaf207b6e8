// The Windows backend's part of F12 (the policy is picture_saving.h's): the
// user's Pictures folder (FOLDERID_Pictures), the PNG encoded by the Windows
// Imaging Component and written under a hidden temporary name, then moved
// to the first free name of its series (never over an existing file), the
// path printed on stdout, and a notification balloon from the canvas's
// icon in the notification area. The encoder runs on the kit's saving
// thread, which gets COM here.
//
// Thread rules: any thread; each thread that encodes initialises COM for
// itself once. Depends on WIC (ole32, windowscodecs) and the shell
// (shell32: the known folders and the notification area).
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../platform.h"
#include "resource_ids.h"
#include "wide_text.h"
#include "window.h"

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

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    const bool ends = folder.empty() || folder.back() == L'\\' || folder.back() == L'/';
    return ends ? folder + name : folder + L"\\" + name;
}

std::string because(const char* what, const std::wstring& folder, DWORD code) {
    return std::string(what) + " in " + narrow(folder.c_str()) + " (system error " + std::to_string(code) + ")";
}

// Writes the bytes under a hidden temporary name in the folder, flushed to
// the disk, then moves the file to the first of folder\nameFor(1),
// folder\nameFor(2), ... that does not exist yet. The move never replaces
// a file, even one another program makes meanwhile, and a picture's name
// only ever shows a whole picture. The full path of the file written
// (UTF-16), or an empty string with a one-line reason naming the folder.
std::wstring writeNewFile(const std::wstring& folder, const std::function<std::string(int)>& nameFor,
                          const std::vector<std::uint8_t>& bytes, std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = joined(folder, L".kit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(counter.fetch_add(1)) + L".part");
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = because("the picture file cannot be created", folder, GetLastError());
        return std::wstring();
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD code = GetLastError();
    if (ok && written == bytes.size()) {
        ok = FlushFileBuffers(file);
        code = GetLastError();
    } else {
        ok = FALSE;
    }
    if (!CloseHandle(file) && ok) {
        ok = FALSE;
        code = GetLastError();
    }
    if (!ok) {
        error = because("the picture file cannot be written", folder, code);
        DeleteFileW(temporary.c_str());
        return std::wstring();
    }
    // Shown like any other file once it has its name.
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    for (int n = 1; n < INT_MAX; ++n) {
        const std::wstring path = joined(folder, widen(nameFor(n)));
        // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing file.
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
            wchar_t full[MAX_PATH * 4];
            const DWORD length =
                GetFullPathNameW(path.c_str(), static_cast<DWORD>(sizeof full / sizeof full[0]), full, nullptr);
            if (length == 0 || length >= sizeof full / sizeof full[0]) return path;
            return std::wstring(full, length);
        }
        code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
        error = because("the picture file cannot be named", folder, code);
        DeleteFileW(temporary.c_str());
        return std::wstring();
    }
    DeleteFileW(temporary.c_str());
    error = "every picture file name is taken in " + narrow(folder.c_str());
    return std::wstring();
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The notification area's icon of the canvas, shown with a balloon for a
// while after each saved picture, then taken away again.
class PictureNotice {
public:
    void show(const std::string& path) {
        HWND canvas = canvasHandle();
        if (!canvas) return;
        NOTIFYICONDATAW data;
        std::memset(&data, 0, sizeof data);
        data.cbSize = sizeof data;
        data.hWnd = canvas;
        data.uID = 1;
        data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
        data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KIT_PROGRAM_ICON_ID),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        if (!data.hIcon) data.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        copy(data.szTip, sizeof data.szTip / sizeof data.szTip[0], widen(core::programName()));
        copy(data.szInfoTitle, sizeof data.szInfoTitle / sizeof data.szInfoTitle[0], L"Picture saved");
        copy(data.szInfo, sizeof data.szInfo / sizeof data.szInfo[0], widen(path));
        data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!shown_ || !Shell_NotifyIconW(NIM_MODIFY, &data)) shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (!shown_) return;
        until_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (!remover_) {
            remover_ = true;
            std::thread([this, canvas] { removeLater(canvas); }).detach();
        }
        changed_.notify_all();
    }

private:
    static void copy(wchar_t* to, std::size_t size, const std::wstring& text) {
        const std::size_t n = std::min(size - 1, text.size());
        std::memcpy(to, text.data(), n * sizeof(wchar_t));
        to[n] = L'\0';
    }

    // Takes the icon away once no picture was saved for ten seconds.
    void removeLater(HWND canvas) {
        std::unique_lock<std::mutex> guard(mutex_);
        while (!changed_.wait_until(guard, until_, [&] { return std::chrono::steady_clock::now() >= until_; })) {
        }
        NOTIFYICONDATAW data;
        std::memset(&data, 0, sizeof data);
        data.cbSize = sizeof data;
        data.hWnd = canvas;
        data.uID = 1;
        Shell_NotifyIconW(NIM_DELETE, &data);
        shown_ = false;
        remover_ = false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point until_;
    bool shown_ = false;
    bool remover_ = false;
};

PictureNotice& pictureNotice() {
    // Never destroyed: its thread may still use it while the process ends.
    static PictureNotice* const notice = new PictureNotice;
    return *notice;
}

}  // namespace
}  // namespace win

namespace platform {

std::string picturesFolder() {
    // The user's Pictures folder when it exists; else the current folder.
    wchar_t* known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &known)) && known) {
        const std::wstring pictures = known;
        CoTaskMemFree(known);
        if (win::isFolder(pictures)) return win::narrow(pictures.c_str());
    } else if (known) {
        CoTaskMemFree(known);
    }
    wchar_t folder[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(sizeof folder / sizeof folder[0]), folder);
    if (length == 0 || length >= sizeof folder / sizeof folder[0]) return std::string(".");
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

// A balloon from the notification area: on Windows 10 and 11 it becomes
// one of the desktop's notifications.
void announcePicture(const std::string& path) { win::pictureNotice().show(path); }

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
