/*
 * Turns a block of 32-bit pixels into PNG bytes in memory, and stores bytes in a file whose name
 * is not yet taken. The two functions share no state: a caller passes the vector filled by
 * encodePng to writeNewFile, so an encoding failure leaves nothing on disk. Encoding repacks the
 * pixels into 24-bit rows, runs them through a WIC encoder into a memory stream, then copies the
 * stream's contents out. Both report failure through their return value and a one-line text in
 * error, which they leave unchanged on success.
 */
#include "picture_save.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <cstdio>
#include <cstring>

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
    // Two holders of one pointer would each call Release for a single reference, so copying is
    // ruled out.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // Hands the raw slot to a COM call that stores an interface there. Nothing already held is
    // released first, so use it only on an empty holder.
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

}  // namespace

bool encodePng(const std::uint32_t* pixels, int width, int height, std::vector<std::uint8_t>& png,
               std::string& error) {
    png.clear();
    // The upper bound also keeps the later UINT casts exact: 16384 x 16384 pixels take 49152 x
    // 16384 = 805306368 bytes.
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
            // The word 0x00112233 becomes the bytes 33, 22, 11; its top byte is dropped.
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
    // TRUE ties the memory block to the stream, which frees it on its last release. The bytes must
    // therefore be copied out before this holder goes out of scope.
    ComRef<IStream> stream;
    r = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    if (FAILED(r)) {
        error = failure("no memory for the picture", r);
        return false;
    }
    ComRef<IWICBitmapEncoder> encoder;
    r = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
    // From here each step runs only if the previous one succeeded, so r keeps the first failure
    // for the single check below.
    if (SUCCEEDED(r)) r = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    ComRef<IWICBitmapFrameEncode> frame;
    ComRef<IPropertyBag2> options;
    if (SUCCEEDED(r)) r = encoder->CreateNewFrame(frame.out(), options.out());
    if (SUCCEEDED(r)) r = frame->Initialize(options.get());
    if (SUCCEEDED(r)) r = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(r)) r = frame->SetPixelFormat(&format);
    // SetPixelFormat may succeed yet write back a different format it prefers. The rows are laid
    // out as BGR, so a substitute would misread them.
    if (SUCCEEDED(r) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) r = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(r))
        r = frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(stride), static_cast<UINT>(rows.size()),
                               rows.data());
    // The frame has to be committed before the encoder, which then finishes the file in the
    // stream.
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
    // Moving by zero from the current position changes nothing and reports that position. The
    // memory block itself can be larger than the data, so its size would not do.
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

std::wstring writeNewFile(const std::function<std::string(int)>& pathOf, const std::vector<std::uint8_t>& bytes,
                          std::string& error) {
    // Only a taken name moves on to the next number: with names 1 and 2 present, the file is made
    // at n = 3. Any other error, such as a missing folder, ends the search at once.
    for (int n = 1; n < INT_MAX; ++n) {
        const std::wstring path = widen(pathOf(n));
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
        // Read before CloseHandle, which may replace the thread's last error.
        const DWORD writeError = GetLastError();
        // The file was opened without sharing, so it must be closed before DeleteFileW below can
        // remove it.
        const BOOL closed = CloseHandle(file);
        if (!ok || written != bytes.size() || !closed) {
            error = "the picture file cannot be written (system error " + std::to_string(writeError) + ")";
            DeleteFileW(path.c_str());  // a partial file of ours
            return std::wstring();
        }
        wchar_t full[MAX_PATH * 4];
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(sizeof full / sizeof full[0]), full,
                                              nullptr);
        // Zero means failure, and a value at or above the buffer size means the path did not fit.
        // The file is already written by then, so the path as given is returned instead of an
        // error.
        if (length == 0 || length >= sizeof full / sizeof full[0]) return path;
        return std::wstring(full, length);
    }
    error = "every picture file name is taken";
    return std::wstring();
}

}  // namespace win
}  // namespace kit
