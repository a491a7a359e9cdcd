/*
 * Turns JPEG and PNG bytes into premultiplied bitmaps and back. The format is recognised from the
 * leading bytes, never from a name, and failures come out as nullopt. JPEG work is split in two:
 * an outer function owns the objects with destructors, and an inner one holds the setjmp point
 * that libjpeg errors jump back to. JPEG decoding can also shrink while it reads and reports the
 * EXIF orientation without applying it; PNG goes through libpng's simplified interface at full
 * size.
 */
#include "platform/graphics/ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixel words are handed to libjpeg as BGRA bytes, which needs a little-endian machine");

namespace lv {

namespace {

// mgr must stay the first member: jpegErrorExit gets a pointer to it and casts that to the whole
// struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's own handler ends the process, and this hook must not return, so it jumps to the setjmp
// of the running decode or encode.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Drops warnings and traces, so damaged data that libjpeg can get past still yields a picture.
void jpegSilence(j_common_ptr, int) {}

// Owns a decompressor for the length of one decode.
class JpegDecompressor {
public:
    // The error manager is set first because jpeg_create_decompress already relies on it.
    JpegDecompressor() {
        info.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = jpegErrorExit;
        error.mgr.emit_message = jpegSilence;
        jpeg_create_decompress(&info);
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
    // info.err points into this same object, so a copy would report its errors to the original.
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    jpeg_decompress_struct info{};
    JpegError error{};
};

class JpegCompressor {
public:
    JpegCompressor() {
        info.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = jpegErrorExit;
        error.mgr.emit_message = jpegSilence;
        jpeg_create_compress(&info);
    }
    ~JpegCompressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    jpeg_compress_struct info{};
    JpegError error{};
    // Allocated by libjpeg with malloc during the encode, hence the plain free in the destructor;
    // valid as the result once jpeg_finish_compress has run.
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
};

struct ExifDataUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataUnref>;

// The decode proper. Only trivially destructible locals live here besides
// the objects passed in, so the error longjmp skips no destructor.
// minWidth/minHeight (as shown, after the EXIF orientation) pick the smallest
// DCT scale n/8 whose output still covers them; 0 decodes at full size.
bool decodeJpegInto(JpegDecompressor& d, const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
                    std::optional<Bitmap>& out, int& orientation, int& fullWidth, int& fullHeight) {
    // Later libjpeg errors come back here. The bitmap may be partly filled by then, and
    // decodeJPEGAtLeast discards it on false.
    if (setjmp(d.error.jump)) return false;
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    // libjpeg skips APP1 segments unless told to keep them, so this has to come before the header
    // is read.
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    for (jpeg_saved_marker_ptr m = d.info.marker_list; m; m = m->next) {
        // Other metadata such as XMP also travels in APP1, so the signature is checked and the
        // first EXIF block wins.
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            orientation = readExifOrientation(m->data, m->data_length);
            break;
        }
    }
    // libjpeg does not convert CMYK to RGB, so such files are read as CMYK, also 4 bytes a pixel,
    // and converted in place below.
    bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    fullWidth = int(d.info.image_width);
    fullHeight = int(d.info.image_height);
    if (minWidth > 0 && minHeight > 0) {
        // Orientations 5...8 show the stored rows as columns.
        const bool transposed = orientation >= 5;
        const long needW = transposed ? minHeight : minWidth, needH = transposed ? minWidth : minHeight;
        d.info.scale_denom = 8;
        // A 4000 x 3000 file needed at 500 x 500 gives 500 x 375 at n = 1, which is too low, and
        // 1000 x 750 at n = 2, which is taken. If no step is enough, n ends at 8, the full size.
        for (unsigned n = 1; n <= 8; ++n) {
            d.info.scale_num = n;
            jpeg_calc_output_dimensions(&d.info);
            if (long(d.info.output_width) >= needW && long(d.info.output_height) >= needH) break;
        }
    }
    // Needed for the full-size path, which skips the loop and would otherwise have no output size
    // yet.
    jpeg_calc_output_dimensions(&d.info);
    out = Bitmap::create(int(d.info.output_width), int(d.info.output_height));
    if (d.info.output_width > unsigned(Bitmap::kMaxEdge) || !out) {
        out.reset();
        return false;
    }
    jpeg_start_decompress(&d.info);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out->row(int(d.info.output_scanline)));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    if (cmyk) {
        // Adobe writes CMYK inverted, which is what cameras and editors produce.
        bool inverted = d.info.saw_Adobe_marker;
        for (int y = 0; y < out->height(); ++y) {
            std::uint8_t* p = reinterpret_cast<std::uint8_t*>(out->row(y));
            for (int x = 0; x < out->width(); ++x, p += 4) {
                // The four inks are read before the pixel is written, since the result replaces
                // them in the same bytes.
                unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
                if (!inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
                // Here 255 means no ink, so each channel is its value dimmed by k: c = 255 with k
                // = 128 gives r = 128.
                std::uint8_t r = std::uint8_t(c * k / 255), g = std::uint8_t(m * k / 255), b = std::uint8_t(yy * k / 255);
                p[0] = b; p[1] = g; p[2] = r; p[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    out->setOpaque(true);
    return true;
}

// The alpha byte is ignored, and as the colours are premultiplied, transparent areas come out as
// if laid over black.
bool encodeJpegInto(JpegCompressor& c, const Bitmap& bitmap, int quality) {
    if (setjmp(c.error.jump)) return false;
    jpeg_mem_dest(&c.info, &c.buffer, &c.bufferSize);
    c.info.image_width = JDIMENSION(bitmap.width());
    c.info.image_height = JDIMENSION(bitmap.height());
    c.info.input_components = 4;
    c.info.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on the input colour space, so that is set first, and the quality after,
    // as the defaults would overwrite it.
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(bitmap.row(int(c.info.next_scanline))));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

} // namespace

ImageFormat sniffImageFormat(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::JPEG;
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return ImageFormat::PNG;
    return ImageFormat::Unknown;
}

// Gives 1, upright, for anything missing or malformed, so callers can use the result as an
// orientation from 1 to 8 without a check.
int readExifOrientation(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0 || size > 0xFFFF) return 1;
    ExifDataPtr exif(exif_data_new_from_data(data, static_cast<unsigned int>(size)));
    if (!exif) return 1;
    ExifEntry* entry = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
    // The type and size are checked because two bytes are read next, in the byte order the EXIF
    // block declares.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) return 1;
    int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

std::optional<DecodedImage> decodeJPEGAtLeast(const std::uint8_t* data, std::size_t size, int minWidth,
                                              int minHeight) {
    if (!data || size < 3) return std::nullopt;
    // The decompressor and the bitmap live here, outside the function that longjmp returns to, so
    // their destructors run on failure too.
    JpegDecompressor d;
    std::optional<Bitmap> bitmap;
    int orientation = 1, fullWidth = 0, fullHeight = 0;
    if (!decodeJpegInto(d, data, size, minWidth, minHeight, bitmap, orientation, fullWidth, fullHeight) || !bitmap)
        return std::nullopt;
    return DecodedImage{std::move(*bitmap), orientation, fullWidth, fullHeight};
}

// Zero minimums switch the scaling off.
std::optional<DecodedImage> decodeJPEG(const std::uint8_t* data, std::size_t size) {
    return decodeJPEGAtLeast(data, size, 0, 0);
}

std::optional<DecodedImage> decodePNG(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 8) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
    // Only the header has been read so far, so an oversized picture is refused before memory is
    // taken: 32768 x 32768 is 2^30 pixels, over the limit of 2^28.
    if (image.width == 0 || image.height == 0 || image.width > unsigned(Bitmap::kMaxEdge) ||
        image.height > unsigned(Bitmap::kMaxEdge) ||
        std::uint64_t(image.width) * image.height > Bitmap::kMaxPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Makes libpng expand palettes, greys and 16-bit channels to straight 8-bit RGBA, the form
    // fromRGBA takes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba;
    try {
        rgba.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return std::nullopt;
    }
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    auto bitmap = Bitmap::fromRGBA(rgba.data(), int(image.width), int(image.height), std::size_t(image.width) * 4);
    png_image_free(&image);
    if (!bitmap) return std::nullopt;
    const int w = bitmap->width(), h = bitmap->height();
    return DecodedImage{std::move(*bitmap), 1, w, h};
}

std::optional<DecodedImage> decodeImage(const std::uint8_t* data, std::size_t size) {
    switch (sniffImageFormat(data, size)) {
    case ImageFormat::JPEG: return decodeJPEG(data, size);
    case ImageFormat::PNG: return decodePNG(data, size);
    case ImageFormat::Unknown: break;
    }
    return std::nullopt;
}

// The minimum size only affects JPEG; a PNG is decoded in full, so callers must accept a larger
// bitmap.
std::optional<DecodedImage> decodeImageAtLeast(const std::uint8_t* data, std::size_t size, int minWidth,
                                               int minHeight) {
    if (sniffImageFormat(data, size) == ImageFormat::JPEG) return decodeJPEGAtLeast(data, size, minWidth, minHeight);
    return decodeImage(data, size);
}

std::optional<std::vector<std::uint8_t>> encodeJPEG(const Bitmap& bitmap, int quality) {
    // 65500 is the largest edge libjpeg encodes.
    if (bitmap.width() <= 0 || bitmap.height() <= 0 || bitmap.width() > 65500 || bitmap.height() > 65500)
        return std::nullopt;
    JpegCompressor c;
    if (!encodeJpegInto(c, bitmap, quality < 0 ? 0 : (quality > 100 ? 100 : quality))) return std::nullopt;
    // Copied out because the compressor frees its buffer on return.
    return std::vector<std::uint8_t>(c.buffer, c.buffer + c.bufferSize);
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Bitmap& bitmap) {
    if (bitmap.width() <= 0 || bitmap.height() <= 0) return std::nullopt;
    // PNG stores straight alpha, so the premultiplied words are converted first.
    std::vector<std::uint8_t> rgba = bitmap.toRGBA();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(bitmap.width());
    image.height = png_uint_32(bitmap.height());
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no output buffer this call only measures the size; the second one writes, and size then
    // holds the bytes used.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

} // namespace lv
