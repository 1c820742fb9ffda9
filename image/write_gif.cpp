/*
 * Writes an animated GIF as it goes: the constructor writes the header, a fixed 252-colour cube as
 * the global table and a looping extension; each AddFrame maps pixels to cube indices,
 * LZW-compresses them into CodeStream's sub-blocks and appends the frame; Finish writes the
 * trailer and closes the file, checked. Every frame must have the constructor's size, and Finish
 * comes last.
 */
#include "image/write_gif.h"

#include <stdexcept>
#include <unordered_map>

namespace orvo {
namespace {

constexpr int kRed = 6, kGreen = 7, kBlue = 6;

// Scales each channel to its cube level and packs them as r*42 + g*6 + b: white (255,255,255)
// gives levels 5, 6, 5 and index 210 + 36 + 5 = 251, the last entry used.
uint8_t CubeIndex(Rgb8 c) {
    return static_cast<uint8_t>((c.r * kRed / 256) * kGreen * kBlue + (c.g * kGreen / 256) * kBlue +
                                c.b * kBlue / 256);
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Variable-width codes, least significant bit first, in sub-blocks of at
// most 255 bytes.
class CodeStream {
public:
    explicit CodeStream(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint32_t code, int width) {
        // After each Put fewer than 8 bits stay pending and a code has at most 12, so the 64-bit
        // buffer never overflows.
        bits_ |= uint64_t{code} << count_;
        count_ += width;
        while (count_ >= 8) {
            Byte(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish() {
        // The last partial byte is padded with zero bits, then the partial block is written before
        // the zero-length terminator.
        if (count_ > 0) Byte(static_cast<uint8_t>(bits_));
        if (!block_.empty()) Flush();
        out_.push_back(0);  // block terminator
    }

private:
    void Byte(uint8_t b) {
        block_.push_back(b);
        if (block_.size() == 255) Flush();
    }
    void Flush() {
        out_.push_back(static_cast<uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    std::vector<uint8_t>& out_;
    std::vector<uint8_t> block_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

// LZW over 8-bit indices with the GIF code-width rules: 9 to 12 bits, a
// clear code when the table is full.
void Compress(const std::vector<uint8_t>& indices, std::vector<uint8_t>& out) {
    constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kLimit = 4096;
    out.push_back(8);  // minimum code size
    CodeStream codes(out);
    std::unordered_map<uint32_t, uint32_t> table;
    int width = 9;
    uint32_t next = kFirst;
    codes.Put(kClear, width);
    // indices is never empty here: AddFrame refuses a frame without pixels.
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        // A string is its prefix code plus one more index; prefix codes stay below 4096, so the
        // key is unique for each pair.
        uint32_t key = (prefix << 8) | indices[i];
        auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.Put(prefix, width);
        table.emplace(key, next);
        // The width grows when the code just added is the first to need one more bit, so adding
        // code 512 switches from 9 to 10 bits; at 4096 codes a clear code at 12 bits resets the
        // table.
        if (next == (1u << width) && width < 12) ++width;
        if (++next == kLimit) {
            codes.Put(kClear, width);
            table.clear();
            width = 9;
            next = kFirst;
        }
        prefix = indices[i];
    }
    codes.Put(prefix, width);
    codes.Put(kEnd, width);
    codes.Finish();
}

}  // namespace

GifWriter::GifWriter(const std::string& path, uint32_t width, uint32_t height, uint32_t delayCentiseconds)
    : width_(width), height_(height), delay_(delayCentiseconds), file_(path) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, width_);
    Put16(out, height_);
    out.insert(out.end(), {0xF7, 0x00, 0x00});  // 256-entry global colour table
    for (int i = 0; i < 256; ++i) {
        // Entry i holds the cube levels CubeIndex packs into it, spread over 0 to 255; entries 252
        // to 255 are unused and black.
        int r = i / (kGreen * kBlue), g = i / kBlue % kGreen, b = i % kBlue;
        bool used = r < kRed;
        out.push_back(static_cast<uint8_t>(used ? r * 255 / (kRed - 1) : 0));
        out.push_back(static_cast<uint8_t>(used ? g * 255 / (kGreen - 1) : 0));
        out.push_back(static_cast<uint8_t>(used ? b * 255 / (kBlue - 1) : 0));
    }
    // Loop for ever.
    out.insert(out.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                           0x03, 0x01, 0x00, 0x00, 0x00});
    file_.Write(out);
}

void GifWriter::AddFrame(const Image& frame) {
    if (frame.width != width_ || frame.height != height_ || frame.pixels.empty())
        throw std::invalid_argument("a frame of " + std::to_string(frame.width) + " x " +
                                    std::to_string(frame.height) + " in a preview of " + std::to_string(width_) +
                                    " x " + std::to_string(height_));
    std::vector<uint8_t> indices(frame.pixels.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = CubeIndex(frame.pixels[i]);
    std::vector<uint8_t> out = {0x21, 0xF9, 0x04, 0x00};  // graphic control: the delay
    Put16(out, delay_);
    out.insert(out.end(), {0x00, 0x00});
    out.push_back(0x2C);  // image descriptor: the whole screen
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, width_);
    Put16(out, height_);
    out.push_back(0x00);
    Compress(indices, out);
    file_.Write(out);
    ++frames_;
}

void GifWriter::Finish() {
    const uint8_t trailer = 0x3B;
    file_.Write(&trailer, 1);
    file_.Close();
}

}  // namespace orvo
