// Unit tests of the Windows backend's picture files, run under Wine: how
// F12's pictures are encoded and written.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture_file.h"
#include "picture_save.h"

namespace {

class PictureFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        folder_ = std::string(temp) + "noise-picture-test-" + std::to_string(GetCurrentProcessId()) + "\\";
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    }
    void TearDown() override {
        for (const std::string& name : made_) DeleteFileA((folder_ + name).c_str());
        RemoveDirectoryA(folder_.c_str());
        CoUninitialize();
    }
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
    std::vector<std::uint32_t> words;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    HRESULT r = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(r)) r = factory->CreateStream(&stream);
    if (SUCCEEDED(r))
        r = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
    if (SUCCEEDED(r)) r = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(r)) r = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(r)) r = frame->GetSize(&width, &height);
    if (SUCCEEDED(r)) r = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(r))
        r = converter->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                  WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(r)) {
        words.resize(static_cast<std::size_t>(width) * height);
        r = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(words.size() * 4),
                                  reinterpret_cast<BYTE*>(words.data()));
    }
    if (FAILED(r)) words.clear();
    for (std::uint32_t& w : words) w &= 0xFFFFFF;
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    return words;
}

TEST_F(PictureFiles, EncodesEveryPixelExactlyAsPng) {
    // Odd sizes, so 24-bit rows need padding; all channels distinct.
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 2}, {5, 7}, {800, 600}}) {
        const int width = size.first, height = size.second;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] =
                    (static_cast<std::uint32_t>(x * 7 + y) & 0xFF) << 16 |
                    (static_cast<std::uint32_t>(y * 13 + 1) & 0xFF) << 8 | (static_cast<std::uint32_t>(x ^ y) & 0xFF);
        std::vector<std::uint8_t> png;
        std::string error;
        ASSERT_TRUE(kit::win::encodePng(pixels.data(), width, height, png, error)) << error;
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(std::string(png.begin(), png.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        UINT w = 0, h = 0;
        EXPECT_EQ(decodePng(png, w, h), pixels) << width << "x" << height;
        EXPECT_EQ(w, static_cast<UINT>(width));
        EXPECT_EQ(h, static_cast<UINT>(height));
    }
}

TEST_F(PictureFiles, TakeTheFirstFreeNameAndNeverOverwrite) {
    const std::string earlier = path(kit::pictureFileName("demo.exe", 1));
    std::ofstream(earlier, std::ios::binary) << "earlier";
    const std::string second = path(kit::pictureFileName("demo.exe", 2));
    const std::string third = path(kit::pictureFileName("demo.exe", 3));
    const auto pathOf = [this](int n) { return folder_ + kit::pictureFileName("demo.exe", n); };

    std::string error;
    const std::wstring first = kit::win::writeNewFile(pathOf, {1, 2, 3}, error);
    ASSERT_FALSE(first.empty()) << error;
    EXPECT_EQ(first.substr(first.size() - 11), L"\\demo-2.png");
    EXPECT_EQ(contents(second), std::string("\x01\x02\x03", 3));
    const std::wstring next = kit::win::writeNewFile(pathOf, {4}, error);
    EXPECT_EQ(next.substr(next.size() - 11), L"\\demo-3.png");
    EXPECT_EQ(contents(third), "\x04");
    EXPECT_EQ(contents(earlier), "earlier");
    EXPECT_EQ(contents(second), std::string("\x01\x02\x03", 3));

    // Freed names are taken again, first come first.
    ASSERT_TRUE(DeleteFileA(second.c_str()));
    const std::wstring again = kit::win::writeNewFile(pathOf, {5}, error);
    EXPECT_EQ(again.substr(again.size() - 11), L"\\demo-2.png");
    EXPECT_EQ(contents(second), "\x05");
}

TEST_F(PictureFiles, AFolderThatDoesNotExistGivesAReasonAndNoFile) {
    std::string error;
    const std::wstring written = kit::win::writeNewFile(
        [this](int n) { return folder_ + "missing\\" + kit::pictureFileName("demo", n); }, {1}, error);
    EXPECT_TRUE(written.empty());
    EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;
}

}  // namespace
