#include "image/read_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace orvo {
namespace {

// Deflate expands its input at most 1032 times.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Ancillary chunks libpng keeps (text, profiles) are small in any real image.
constexpr png_alloc_size_t kMaxChunkBytes = 1u << 20;

// The largest file read: a 4096 x 4096 image of noise compresses to less.
constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads `size` bytes at `offset`; false when the source ends before them.
using ReadAt = std::function<bool(uint64_t offset, void* out, size_t size)>;

uint32_t Big32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The bytes of compressed image data in the file: the lengths of its IDAT
// chunks, found by walking the chunk headers without reading their bodies.
// The walk ends with the image data, which lies in consecutive IDAT chunks,
// and at the first header whose type is not four letters: what follows is
// not PNG, however long it is.
uint64_t ImageDataBytes(const ReadAt& read) {
    uint64_t total = 0;
    uint64_t offset = sizeof kSignature;
    bool inData = false;
    uint8_t header[8];
    while (read(offset, header, sizeof header)) {
        if (!std::all_of(header + 4, header + 8, [](uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
            break;
        bool data = std::memcmp(header + 4, "IDAT", 4) == 0;
        if (inData && !data) break;
        inData = data;
        if (data) total += Big32(header);
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        offset += uint64_t{Big32(header)} + 12;
    }
    return total;
}

struct Decoder {
    const ReadAt& read;
    const std::string& name;
    uint64_t offset = 0;
    std::string error;
};

void OnError(png_structp png, png_const_charp message) {
    static_cast<Decoder*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, size_t size) {
    auto* decoder = static_cast<Decoder*>(png_get_io_ptr(png));
    if (!decoder->read(decoder->offset, out, size)) png_error(png, "the file ends early");
    decoder->offset += size;
}

// libpng reports errors by long jump, so nothing with a destructor lives in
// this frame between setjmp and the end of the decode: the image is owned by
// the caller and the rows point into it.
bool DecodeInto(png_structp png, png_infop info, Decoder& decoder, uint32_t maxSide, Image& image,
                std::vector<png_bytep>& rows, std::string& refusal) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &decoder, OnRead);
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Every row takes a filter byte and every pixel at least a bit: an image
    // whose rows its data could not inflate to is refused before its pixel
    // memory is reserved, however large the file around the data is.
    uint64_t leastRowBytes = height + (uint64_t{width} * height + 7) / 8;
    uint64_t dataBytes = ImageDataBytes(decoder.read);
    if (leastRowBytes > kMaxDeflateRatio * dataBytes) {
        refusal = "image size " + std::to_string(width) + " x " + std::to_string(height) + " is more than " +
                  std::to_string(dataBytes) + " bytes of image data can hold";
        return false;
    }
    // Palette indices are read as they are, a byte a pixel, and looked up
    // here: libpng would show an index past the palette as black.
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_set_packing(png);
    } else {
        png_set_scale_16(png);
        png_set_expand_gray_1_2_4_to_8(png);  // which would widen indices too
        png_set_gray_to_rgb(png);
        png_set_strip_alpha(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * (indexed ? 1 : sizeof(Rgb8)))
        png_error(png, "unexpected pixel layout");
    image = Image(width, height);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(&image.At(0, y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    if (!indexed) return true;
    // Each row's indices lie at its start: widened from its end, each pixel
    // is written where no index still to be read lies. An index past the
    // palette names no colour: the file is corrupt.
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* indices = rows[y];
        for (uint32_t x = width; x-- > 0;) {
            const uint8_t index = indices[x];
            if (index >= entries) {
                refusal = "a pixel's palette index " + std::to_string(index) + " lies past its PLTE's " +
                          std::to_string(entries) + " colours";
                return false;
            }
            image.At(x, y) = Rgb8{palette[index].red, palette[index].green, palette[index].blue};
        }
    }
    return true;
}

Image Decode(const ReadAt& read, const std::string& name, uint32_t maxSide) {
    auto fail = [&](const std::string& what) -> Image { throw std::runtime_error(name + ": " + what); };
    uint8_t signature[sizeof kSignature];
    if (!read(0, signature, sizeof signature) || std::memcmp(signature, kSignature, sizeof kSignature) != 0)
        return fail("not a PNG image");
    // The header's size is checked here, before libpng sees it, so that the
    // message names the largest side allowed.
    uint8_t header[16];
    if (!read(8, header, sizeof header) || std::memcmp(header + 4, "IHDR", 4) != 0)
        return fail("not a PNG image (no header chunk)");
    uint32_t width = Big32(header + 8), height = Big32(header + 12);
    if (width == 0 || height == 0 || width > maxSide || height > maxSide)
        return fail("image size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is out of range (at most " + std::to_string(maxSide) + " x " + std::to_string(maxSide) + ")");

    Decoder decoder{read, name, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    Image image;
    std::vector<png_bytep> rows;
    std::string refusal;
    bool decoded = DecodeInto(png, info, decoder, maxSide, image, rows, refusal);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!refusal.empty()) return fail(refusal);
    if (!decoded) return fail("corrupt PNG data (" + decoder.error + ")");
    return image;
}

}  // namespace

Image DecodePng(const uint8_t* bytes, size_t size, const std::string& name, uint32_t maxSide) {
    return Decode(
        [&](uint64_t offset, void* out, size_t n) {
            if (offset > size || n > size - offset) return false;
            std::memcpy(out, bytes + offset, n);
            return true;
        },
        name, maxSide);
}

Image ReadPng(int fd, const std::string& name, uint32_t maxSide) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
        throw std::runtime_error(name + ": larger than a PNG image may be here (" +
                                 std::to_string(kMaxFileBytes >> 20) + " MiB)");
    return Decode(
        [&](uint64_t offset, void* out, size_t n) {
            auto* at = static_cast<uint8_t*>(out);
            while (n > 0) {
                ssize_t got = ::pread(fd, at, n, static_cast<off_t>(offset));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false;
                at += got;
                offset += static_cast<uint64_t>(got);
                n -= static_cast<size_t>(got);
            }
            return true;
        },
        name, maxSide);
}

Image ReadPng(const std::string& path, uint32_t maxSide) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": cannot open the file: " + std::strerror(errno));
    try {
        Image image = ReadPng(fd, path, maxSide);
        ::close(fd);
        return image;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace orvo
