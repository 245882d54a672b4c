#include <algorithm>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "texture/ImageDecoders.h"

namespace image_check {
namespace {

struct JpegError
{
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    DecodeError error;
};

[[noreturn]] void stopJpeg(j_common_ptr info, const char* message)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->error.message, sizeof error->error.message, "%s", message);
    std::longjmp(error->error.jump, 1);
}

[[noreturn]] void onJpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    stopJpeg(info, message);
}

// libjpeg would print to standard error. Warnings about corrupt entropy
// data are decoded around safely, by the engine's loader as here; so are
// scans that repeat what earlier scans gave, each one a pass over the
// whole image.
void quietJpeg(j_common_ptr) {}

// The scans a JPEG of this size may have: maxJpegScans, or fewer where
// that many would pass over more than maxJpegScanPixels.
int scanBound(unsigned long width, unsigned long height)
{
    const unsigned long long pixels = std::max(1ull, static_cast<unsigned long long>(width) * height);
    return int(std::min<unsigned long long>(maxJpegScans, std::max(1ull, maxJpegScanPixels / pixels)));
}

struct ScanCount
{
    jpeg_progress_mgr manager; // first: libjpeg hands back a pointer to it
    int bound = maxJpegScans;
};

// libjpeg calls this while it decodes, at least once in every scan: the
// one place to stop a file whose scans would keep it busy for minutes.
void countScans(j_common_ptr common)
{
    const int scan = reinterpret_cast<j_decompress_ptr>(common)->input_scan_number;
    const int bound = reinterpret_cast<ScanCount*>(common->progress)->bound;
    if (scan > bound) {
        char message[JMSG_LENGTH_MAX];
        std::snprintf(message, sizeof message, "more than %d scans", bound);
        stopJpeg(common, message);
    }
}

// The engine's loader hands libjpeg the whole file and no more, with
// nothing to stop a read or skip past its end. So the check fails the
// moment libjpeg wants a byte beyond the data; the engine's run over the
// same bytes then reads only within them.
void startJpegSource(j_decompress_ptr) {}
void endJpegSource(j_decompress_ptr) {}

boolean refillJpegSource(j_decompress_ptr info)
{
    stopJpeg(reinterpret_cast<j_common_ptr>(info), "the data ends too early");
}

void skipJpegBytes(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer)
        refillJpegSource(info);
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

} // namespace

void checkJpeg(const unsigned char* bytes, std::size_t size, PixelSink* sink, std::vector<unsigned char>& row,
               ImageCheck& check)
{
    jpeg_decompress_struct info;
    // A failed creation still destroys the object: it must be empty then.
    std::memset(&info, 0, sizeof info);
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = quietJpeg;
    ScanCount progress{};
    progress.manager.progress_monitor = countScans;
    jpeg_source_mgr source;
    source.next_input_byte = bytes;
    source.bytes_in_buffer = size;
    source.init_source = startJpegSource;
    source.fill_input_buffer = refillJpegSource;
    source.skip_input_data = skipJpegBytes;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = endJpegSource;
    if (setjmp(error.error.jump)) {
        check.jpegScans = info.input_scan_number;
        jpeg_destroy_decompress(&info);
        check.problem = error.error.message;
        return;
    }
    jpeg_create_decompress(&info);
    info.src = &source;
    info.progress = &progress.manager;
    jpeg_read_header(&info, TRUE);
    if (!withinBounds(info.image_width, info.image_height))
        stopJpeg(reinterpret_cast<j_common_ptr>(&info), tooLarge);
    progress.bound = scanBound(info.image_width, info.image_height);
    if (sink && !sink->admit(info.image_width, info.image_height, check.problem)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    // The colours the engine asks for: CMYK stays CMYK (and it turns them
    // into RGB its own way), all else becomes RGB.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // And it has subsampled colour doubled, not interpolated.
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    std::size_t pitch = 0;
    unsigned char* rows = nullptr;
    if (sink && !cmyk && info.output_components == 3)
        rows = sink->rows(info.output_width, info.output_height, PixelLayout::rgb, pitch);
    if (!rows)
        row.resize(std::size_t(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW at[1] = {rows ? rows + info.output_scanline * pitch : row.data()};
        jpeg_read_scanlines(&info, at, 1);
    }
    jpeg_finish_decompress(&info);
    check.jpegScans = info.input_scan_number;
    check.decoded = rows != nullptr;
    jpeg_destroy_decompress(&info);
}

} // namespace image_check
