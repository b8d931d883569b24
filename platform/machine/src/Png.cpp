/*
 * Reads and writes PNG files through zlib. Writing turns BGRA rows into unfiltered RGBA scanlines,
 * deflates them, wraps them in IHDR, IDAT and IEND chunks with CRCs, and writes a side file that
 * is then renamed into place. Reading walks the chunks checking each CRC, collects the header,
 * palette, transparency and the concatenated IDAT data, and inflates it. It then undoes the row
 * filters and expands each accepted colour type and depth to a BGRA Picture. Interlaced files and
 * unknown critical chunks are refused.
 */
#include <machine/Png.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace machine {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Both reading and writing refuse sides above this, which also keeps width·4 and the row sizes far
// from overflow.
constexpr uint32_t kMaxSide = 16384;

// Stores the message only when error is non-null and always returns false, so callers can return
// its result directly.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

void PutBig32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

uint32_t Big32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The length is written before the type, and the CRC covers type and data but not the length, as
// PNG defines.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutBig32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Picks whichever neighbour is nearest to a+b-c, with ties going to a, then b. Example: a=10,
// b=20, c=15 gives p=15 and distances 5, 5 and 0, so c is chosen.
uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place; rows are 1 + stride bytes (the filter type first).
bool Unfilter(std::vector<uint8_t>& data, uint32_t height, size_t stride, size_t pixelBytes) {
  // The row above the first is treated as all zeros.
  std::vector<uint8_t> previous(stride, 0);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = data.data() + y * (stride + 1);
    uint8_t type = row[0];
    uint8_t* cur = row + 1;
    for (size_t i = 0; i < stride; ++i) {
      // a is the byte one pixel to the left in the already unfiltered row; it is 0 within the
      // first pixel.
      int a = i >= pixelBytes ? cur[i - pixelBytes] : 0;
      int b = previous[i];
      int c = i >= pixelBytes ? previous[i - pixelBytes] : 0;
      switch (type) {
        case 0: break;
        case 1: cur[i] = static_cast<uint8_t>(cur[i] + a); break;
        case 2: cur[i] = static_cast<uint8_t>(cur[i] + b); break;
        // The average is taken in int, so a+b cannot wrap at 8 bits before halving.
        case 3: cur[i] = static_cast<uint8_t>(cur[i] + ((a + b) >> 1)); break;
        case 4: cur[i] = static_cast<uint8_t>(cur[i] + Paeth(a, b, c)); break;
        default: return false;
      }
    }
    // Copying after unfiltering lets the next row predict from reconstructed bytes rather than
    // filtered ones.
    std::memcpy(previous.data(), cur, stride);
  }
  return true;
}

// Sample number index of a row of samples of depth bits each, scaled to 8 bits.
uint8_t Sample(const uint8_t* row, size_t index, int depth, bool scale) {
  // 16-bit samples keep only their high byte. Smaller depths are packed from the most significant
  // bit down: at depth 2, index 5 starts at bit 10, which is byte 1 shifted right by 4.
  if (depth == 8) return row[index];
  if (depth == 16) return row[2 * index];
  size_t bit = index * depth;
  uint32_t value = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
  // Scaling spreads the range over 0–255, so at depth 4 the value 15 gives 255 and 1 gives 17;
  // palette indices are left unscaled.
  return scale ? static_cast<uint8_t>(value * 255 / ((1u << depth) - 1)) : static_cast<uint8_t>(value);
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch,
              std::string* error) {
  // pitch may exceed width·4 when source rows are padded.
  if (!bgra || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || pitch < width * 4)
    return Fail(error, "bad picture for a PNG file");
  // Each row is one filter-type byte followed by 4 bytes per pixel.
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (1 + width * 4));
  uint8_t* out = raw.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = bgra + static_cast<size_t>(y) * pitch;
    *out++ = 0;
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  // Compression level 3; packedSize comes back holding the real compressed length.
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, raw.data(), raw.size(), 3) != Z_OK)
    return Fail(error, "cannot compress the picture");
  packed.resize(packedSize);

  std::string file(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
  std::string header;
  PutBig32(header, width);
  PutBig32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", "");

  // Writing to a side file and then renaming means path never holds a half-written picture.
  std::string temporary = path + ".part";
  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    // The stream closes at the end of this block, before the rename.
    if (!stream.write(file.data(), static_cast<std::streamsize>(file.size())))
      return Fail(error, "cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return Fail(error, "cannot write " + path);
  }
  return true;
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  // Other formats are converted to a BGRA copy first, and the raw writer then validates that copy.
  if (picture.format != kFormatBgra8) {
    Picture bgra = Converted(picture, kFormatBgra8);
    return WritePng(path, bgra.pixels.data(), bgra.width, bgra.height, bgra.pitch, error);
  }
  // Checks that the buffer covers pitch·height bytes before handing out a raw pointer.
  if (picture.pixels.size() < static_cast<size_t>(picture.pitch) * picture.height)
    return Fail(error, "bad picture for a PNG file");
  return WritePng(path, picture.pixels.data(), picture.width, picture.height, picture.pitch, error);
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return Fail(error, "cannot open " + path);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return Fail(error, path + " is not a PNG file");

  uint32_t width = 0, height = 0;
  int depth = 0, colourType = -1;
  std::vector<uint8_t> palette, paletteAlpha, packed;
  bool ended = false;
  // The loop stops at IEND; any bytes after it are ignored.
  for (size_t at = 8; !ended;) {
    // Every chunk needs at least 12 bytes for length, type and CRC. at never passes file.size(),
    // so the subtraction cannot wrap.
    if (file.size() - at < 12) return Fail(error, path + " ends early");
    uint32_t length = Big32(&file[at]);
    // Written as a subtraction so that a huge length cannot overflow the bounds check.
    if (length > file.size() - at - 12) return Fail(error, path + " has a broken chunk");
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = &file[at + 8];
    if (crc32(0, type, length + 4) != Big32(data + length)) return Fail(error, path + " has a bad checksum");
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length != 13) return Fail(error, path + " has a bad header");
      width = Big32(data);
      height = Big32(data + 4);
      depth = data[8];
      colourType = data[9];
      if (data[10] != 0 || data[11] != 0) return Fail(error, path + " uses an unknown compression or filter");
      if (data[12] != 0) return Fail(error, path + " is interlaced, which is not supported");
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      // A repeated PLTE or tRNS replaces the earlier one, while IDAT chunks are joined in file
      // order.
      palette.assign(data, data + length);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      paletteAlpha.assign(data, data + length);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      packed.insert(packed.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      return Fail(error, path + " has an unknown critical chunk");
    }
    at += 12 + length;
  }
  // A file without IHDR still has width 0 and fails here.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return Fail(error, path + " has a bad size");
  int channels;
  switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return Fail(error, path + " has an unknown colour type");
  }
  // Palette images allow depths up to 8, grey images allow 1 to 16, and the other types allow only
  // 8 or 16.
  bool depthOk = colourType == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                 : colourType == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                                   : (depth == 8 || depth == 16);
  if (!depthOk) return Fail(error, path + " has an unsupported bit depth");
  if (colourType == 3 && (palette.empty() || palette.size() % 3 != 0)) return Fail(error, path + " lacks its palette");

  // Example: a 3-pixel palette row at depth 2 needs (3·1·2+7)/8 = 1 byte, and 3 RGBA pixels at
  // depth 16 need 24 bytes.
  size_t stride = (static_cast<size_t>(width) * channels * depth + 7) / 8;
  // The filter step is a whole pixel in bytes, and 1 for depths below 8.
  size_t pixelBytes = std::max<size_t>(1, static_cast<size_t>(channels) * depth / 8);
  std::vector<uint8_t> raw(height * (stride + 1));
  uLongf rawSize = raw.size();
  // The inflated data must fill raw exactly; too little or too much fails the read.
  if (uncompress(raw.data(), &rawSize, packed.data(), packed.size()) != Z_OK || rawSize != raw.size())
    return Fail(error, path + " has broken picture data");
  if (!Unfilter(raw, height, stride, pixelBytes)) return Fail(error, path + " has an unknown row filter");

  Picture out = Picture::Blank(width, height, kFormatBgra8);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + y * (stride + 1) + 1;
    uint8_t* dst = out.Row(y);
    for (uint32_t x = 0; x < width; ++x, dst += 4) {
      uint8_t r, g, b, a = 255;
      if (colourType == 3) {
        size_t index = Sample(row, x, depth, false);
        // An index past the palette's entries fails the whole read.
        if (index * 3 + 2 >= palette.size()) return Fail(error, path + " has a pixel outside its palette");
        r = palette[3 * index];
        g = palette[3 * index + 1];
        b = palette[3 * index + 2];
        // tRNS is applied only to palette pictures, and indices beyond its entries stay opaque.
        if (index < paletteAlpha.size()) a = paletteAlpha[index];
      } else {
        size_t base = static_cast<size_t>(x) * channels;
        r = Sample(row, base, depth, true);
        // Grey types copy their single sample into red, green and blue.
        g = channels >= 3 ? Sample(row, base + 1, depth, true) : r;
        b = channels >= 3 ? Sample(row, base + 2, depth, true) : r;
        if (channels == 2) a = Sample(row, base + 1, depth, true);
        if (channels == 4) a = Sample(row, base + 3, depth, true);
      }
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
      dst[3] = a;
    }
  }
  *picture = std::move(out);
  return true;
}

}  // namespace machine
