// PNG files of the screen through libpng: written as 8-bit palette pictures with the exact
// 8-bit palette colours; read back in any PNG form, expanded to RGB.
#include "console/screen/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "console/screen/palette.h"
#include "console/screen/screen.h"

namespace console {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

namespace {

// libpng's errors end the write quietly; the reason is the system's, taken at the failure.
struct WriteError {
    int error = 0;
};
[[noreturn]] void onPngError(png_structp png, png_const_charp) {
    if (auto* e = static_cast<WriteError*>(png_get_error_ptr(png)); e && e->error == 0) e->error = errno ? errno : EIO;
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// Fills in the PNG; false, with errno's reason in `failure`, if it could not.
bool encodePng(std::FILE* file, const std::uint8_t* indices, WriteError& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) colours[i] = {kPalette[i][0], kPalette[i][1], kPalette[i][2]};
    png_set_PLTE(png, info, colours, kPaletteSize);
    png_write_info(png, info);
    // Indices above 15 never occur on the screen; they are clamped to stay inside PLTE.
    std::uint8_t row[kScreenWidth];
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const std::uint8_t index = indices[y * kScreenWidth + x];
            row[x] = index < kPaletteSize ? index : kPaletteSize - 1;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const std::string& path, const std::uint8_t* indices, std::string* why) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    WriteError failure;
    errno = 0;
    bool ok = encodePng(file, indices, failure);
    if (ok && std::fflush(file) != 0) ok = false, failure.error = errno;
    if (std::fclose(file) != 0 && ok) ok = false, failure.error = errno;
    if (!ok) {
        // Half a picture is no picture.
        std::remove(path.c_str());
        if (why) *why = std::strerror(failure.error ? failure.error : EIO);
    }
    return ok;
}

bool readPng(const std::string& path, std::vector<std::uint32_t>& rgb, int& width, int& height) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Filled after setjmp, so it lives on the heap: automatic objects changed between setjmp
    // and longjmp would be indeterminate afterwards.
    struct Picture {
        std::vector<png_bytep> rows;
        std::vector<std::uint8_t> data;
    };
    const auto picture = std::make_unique<Picture>();
    auto& rows = picture->rows;
    auto& data = picture->data;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const auto w = png_get_image_width(png, info);
    const auto h = png_get_image_height(png, info);
    const auto rowBytes = png_get_rowbytes(png, info);
    if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    data.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = data.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    width = static_cast<int>(w);
    height = static_cast<int>(h);
    rgb.resize(static_cast<std::size_t>(w) * h);
    for (png_uint_32 y = 0; y < h; ++y) {
        for (png_uint_32 x = 0; x < w; ++x) {
            const std::uint8_t* p = rows[y] + 3 * x;
            rgb[y * w + x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    return true;
}

}  // namespace console
