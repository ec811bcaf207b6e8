// Unit tests of the Windows backend's picture files, run under Wine: which
// folder F12's pictures go to, how they are encoded and written.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <wincodec.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "picture_file.h"
#include "platform.h"
#include "win/wide_text.h"

namespace {

// Checks the picture writer by its results on disk: a test builds a known pixel pattern, has it
// written into a temporary folder, then reads the file back and compares names, bytes or decoded
// pixels. The fixture creates that folder before each test and removes it afterwards, and it keeps
// COM running on the test's thread, which the WIC decoder here depends on. Files are deleted by
// name, so a test must register a name through path() for the file to be cleaned up.
class PictureFiles : public testing::Test {
protected:
    void SetUp() override {
        // The apartment type matters: with COINIT_MULTITHREADED, a thread that never initialised
        // COM would implicitly join the multithreaded apartment, and
        // EncodesOnAThreadWithoutComOfItsOwn would prove nothing.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        // The process id keeps simultaneous runs apart. The trailing backslash lets file names be
        // appended directly.
        folder_ = std::string(temp) + "noise-picture-test-" + std::to_string(GetCurrentProcessId()) + "\\";
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    }
    void TearDown() override {
        // Names that were registered but never created simply fail to delete, so the result is
        // ignored.
        for (const std::string& name : made_) DeleteFileA((folder_ + name).c_str());
        // Only an empty directory can be removed, so a file not registered in made_ would keep the
        // folder on disk.
        RemoveDirectoryA(folder_.c_str());
        CoUninitialize();
    }
    // Registers the name for TearDown and creates nothing, so it can be called before the file
    // exists, and some tests call it only for that effect.
    std::string path(const std::string& name) {
        made_.push_back(name);
        return folder_ + name;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder_;
    std::vector<std::string> made_;
};

// Decodes PNG bytes through WIC into 0x00RRGGBB words, top row first.
std::vector<std::uint32_t> decodePng(const std::vector<std::uint8_t>& png, UINT& width, UINT& height) {
    // The interface pointers start as null and each step runs only if the one before succeeded, so
    // a failure anywhere falls through to the single cleanup at the end.
    std::vector<std::uint32_t> words;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    HRESULT r = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(r)) r = factory->CreateStream(&stream);
    // The stream reads the caller's bytes in place, so png has to outlive it; it does, as the
    // stream is released before returning.
    if (SUCCEEDED(r))
        r = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
    if (SUCCEEDED(r)) r = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(r)) r = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(r)) r = frame->GetSize(&width, &height);
    if (SUCCEEDED(r)) r = factory->CreateFormatConverter(&converter);
    // 32bppBGR stores blue, green, red and an unused byte, which a little-endian word reads as
    // 0x00RRGGBB once the top byte is masked off below.
    if (SUCCEEDED(r))
        r = converter->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                  WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(r)) {
        words.resize(static_cast<std::size_t>(width) * height);
        r = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(words.size() * 4),
                                  reinterpret_cast<BYTE*>(words.data()));
    }
    // An undecodable file yields an empty vector, which cannot equal a test picture of at least
    // one pixel.
    if (FAILED(r)) words.clear();
    for (std::uint32_t& w : words) w &= 0xFFFFFF;
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    return words;
}

// Each channel follows its own formula, so swapped channels, flipped rows or shifted columns show
// up in the comparison. Pixel x = 2, y = 1 has red 15, green 14 and blue 2 ^ 1 = 3, giving
// 0x0F0E03. The top byte stays 0, as in decodePng's result.
std::vector<std::uint32_t> testPicture(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = (static_cast<std::uint32_t>(x * 7 + y) & 0xFF) << 16 |
                                                              (static_cast<std::uint32_t>(y * 13 + 1) & 0xFF) << 8 |
                                                              (static_cast<std::uint32_t>(x ^ y) & 0xFF);
    return pixels;
}

// A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names "<stem>-<n>.png" of a picture series.
std::function<std::string(int)> series(const std::string& program) {
    // The program name is captured by value, so the returned function stays valid after the
    // argument is gone.
    return [program](int n) { return kit::pictureFileName(program, n); };
}

TEST_F(PictureFiles, EncodesEveryPixelExactlyAsPng) {
    // Odd sizes, so 24-bit rows need padding; all channels distinct.
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 2}, {5, 7}, {800, 600}}) {
        const int width = size.first, height = size.second;
        const std::vector<std::uint32_t> pixels = testPicture(width, height);
        // The four widths differ, so each size starts its own series and is written as number 1,
        // the name registered next.
        const std::string program = "encoded" + std::to_string(width);
        path(kit::pictureFileName(program, 1));
        std::string written, error;
        ASSERT_TRUE(kit::platform::writePictureFile(folder_, series(program), pixels.data(), width, height, written,
                                                    error))
            << error;
        const std::vector<std::uint8_t> png = bytesOf(written);
        // Must stop the test on failure, since the signature check reads the first 8 bytes.
        ASSERT_GT(png.size(), 8u) << written;
        EXPECT_EQ(std::string(png.begin(), png.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        UINT w = 0, h = 0;
        // decodePng also fills w and h, so it has to run before the two size checks.
        EXPECT_EQ(decodePng(png, w, h), pixels) << width << "x" << height;
        EXPECT_EQ(w, static_cast<UINT>(width));
        EXPECT_EQ(h, static_cast<UINT>(height));
    }
}

TEST_F(PictureFiles, EncodesOnAThreadWithoutComOfItsOwn) {
    // The kit's saving thread is a plain thread: the encoder sets up COM.
    const std::vector<std::uint32_t> pixels = testPicture(5, 7);
    path(kit::pictureFileName("thread", 1));
    bool ok = false;
    std::string written, error;
    // Joining at once makes ok, written and error safe to capture by reference and to read
    // afterwards.
    std::thread([&] {
        ok = kit::platform::writePictureFile(folder_, series("thread"), pixels.data(), 5, 7, written, error);
    }).join();
    ASSERT_TRUE(ok) << error;
    UINT w = 0, h = 0;
    EXPECT_EQ(decodePng(bytesOf(written), w, h), pixels);
}

TEST_F(PictureFiles, AFailedEncodingLeavesNoFile) {
    const std::string name = path(kit::pictureFileName("failed", 1));
    const std::uint32_t pixel = 0;
    std::string written, error;
    // The pixel pointer is valid, so the 0 x 0 size is what has to be refused.
    EXPECT_FALSE(kit::platform::writePictureFile(folder_, series("failed"), &pixel, 0, 0, written, error));
    EXPECT_NE(error.find("not usable"), std::string::npos) << error;
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << "a file was left behind";
}

TEST_F(PictureFiles, TakeTheFirstFreeNameAndNeverOverwrite) {
    const std::string earlier = path(kit::pictureFileName("demo.exe", 1));
    // The content is not a PNG, so an overwrite of number 1 would be noticed below.
    std::ofstream(earlier, std::ios::binary) << "earlier";
    const std::string second = path(kit::pictureFileName("demo.exe", 2));
    const std::string third = path(kit::pictureFileName("demo.exe", 3));
    const std::vector<std::uint32_t> pixels = testPicture(3, 2);
    std::string written, error;

    ASSERT_TRUE(kit::platform::writePictureFile(folder_, series("demo.exe"), pixels.data(), 3, 2, written, error))
        << error;
    // The last 11 characters are the backslash and demo-2.png, which also shows that .exe is
    // dropped from the name.
    EXPECT_EQ(written.substr(written.size() - 11), "\\demo-2.png");
    ASSERT_TRUE(kit::platform::writePictureFile(folder_, series("demo.exe"), pixels.data(), 3, 2, written, error))
        << error;
    EXPECT_EQ(written.substr(written.size() - 11), "\\demo-3.png");
    EXPECT_EQ(contents(earlier), "earlier");
    EXPECT_EQ(contents(second).substr(1, 3), "PNG");
    EXPECT_EQ(contents(third).substr(1, 3), "PNG");

    // Freed names are taken again, first come first.
    ASSERT_TRUE(DeleteFileA(second.c_str()));
    // Number 3 still exists here, so getting 2 shows that the search fills gaps instead of
    // continuing after the highest number.
    ASSERT_TRUE(kit::platform::writePictureFile(folder_, series("demo.exe"), pixels.data(), 3, 2, written, error))
        << error;
    EXPECT_EQ(written.substr(written.size() - 11), "\\demo-2.png");
}

TEST_F(PictureFiles, AFolderThatDoesNotExistGivesAReasonAndNoFile) {
    const std::vector<std::uint32_t> pixels = testPicture(3, 2);
    std::string written, error;
    // No name is registered, because neither the folder nor a file may come into being.
    EXPECT_FALSE(
        kit::platform::writePictureFile(folder_ + "missing", series("demo"), pixels.data(), 3, 2, written, error));
    EXPECT_NE(error.find("cannot be created in " + folder_ + "missing"), std::string::npos) << error;
}

TEST_F(PictureFiles, ThePicturesFolderIsTheUsersElseTheCurrentFolder) {
    wchar_t* known = nullptr;
    std::string expected;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &known)) && known) {
        // The known path counts only if it is an existing directory; otherwise expected stays
        // empty and the current folder is the right answer.
        const DWORD attributes = GetFileAttributesW(known);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            expected = kit::win::narrow(known);
    }
    // Freed on failure too; CoTaskMemFree accepts null.
    CoTaskMemFree(known);
    char previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    // Moving into the test folder gives the fallback a distinctive value.
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
    const std::string folder = kit::platform::picturesFolder();
    char current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    // Restored before the checks, because Windows does not remove a directory that is a process's
    // current one, and TearDown has to remove this one.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(folder, expected.empty() ? std::string(current) : expected);
    EXPECT_FALSE(folder.empty());
}

TEST_F(PictureFiles, OnlyTheWholePictureIsLeftInTheFolder) {
    const std::string name = path(kit::pictureFileName("whole", 1));
    const std::vector<std::uint32_t> pixels = testPicture(5, 7);
    std::string written, error;
    ASSERT_TRUE(kit::platform::writePictureFile(folder_, series("whole"), pixels.data(), 5, 7, written, error))
        << error;
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The search also returns hidden files, so a leftover working file would appear in the list.
    HANDLE search = FindFirstFileA((folder_ + "*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        const std::string n = found.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(names, std::vector<std::string>{"whole-1.png"});
    // A missing file would fail here as well, since INVALID_FILE_ATTRIBUTES has all bits set.
    EXPECT_EQ(GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the picture is hidden";
}

}  // namespace
