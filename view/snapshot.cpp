// The save key's files: one CSV row through the analysis core's CSV writer and
// a PNG of the back buffer through libpng. Main thread; owns nothing.
#include "view/snapshot.h"

#include <GL/gl.h>
#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "analysis/csv_writer.h"
#include "analysis/nmr_csv_writer.h"

namespace {

// Takes the error number by value, so building the string cannot disturb the code the caller read
// from errno.
std::string error_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

std::string snapshot_stem() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct, not the static one that std::localtime shares between
    // callers.
    std::tm local{};
    localtime_r(&now, &local);
    // A four-digit year gives 23 characters, well within 64.
    char name[64];
    std::strftime(name, sizeof name, "corvane-%Y%m%d-%H%M%S", &local);
    return name;
}

std::string snapshot_claim_stem(const std::string& stem) {
    // Created with O_EXCL: of two saves at once, in this program or
    // another, only one can create a file of a name.
    const auto create = [](const std::string& path) {
        // O_EXCL makes the existence check and the creation one step; a separate check would leave
        // a gap in which another save could take the name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        return fd >= 0 ? 0 : errno;
    };
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        const int csv = create(candidate + ".csv");
        if (csv == EEXIST) continue;
        // Trying further numbers would not help with an error such as a missing permission, and
        // the loop has no other bound.
        if (csv != 0) return candidate;  // the folder refuses: the writes say why
        const int png = create(candidate + ".png");
        if (png == EEXIST) {
            ::unlink((candidate + ".csv").c_str());
            continue;
        }
        // Also reached when the .png failed for a reason other than EEXIST; the later write to
        // that path reports it.
        return candidate;
    }
}

std::string snapshot_write_csv(const std::string& path, const FrameResult& frame) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return error_text("cannot create it", errno);
    CsvWriter writer(out, frame.bands);
    writer.header();
    writer.frame(frame);
    // Read before the close but acted on after it, so the file is closed on both paths and a row's
    // error takes precedence over one from closing.
    const int writeError = writer.error();
    // fclose flushes what stdio still buffers, so a full disk may show up only here.
    const bool closed = std::fclose(out) == 0;
    if (writeError != 0) return error_text("cannot write it", writeError);
    if (!closed) return error_text("cannot write it", errno);
    return "";
}

std::string snapshot_write_nmr_csv(const std::string& path, const NmrFrame& frame) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return error_text("cannot create it", errno);
    // Needs frame.reference to be non-null: the band table comes from the reference's result.
    NmrCsvWriter writer(out, frame.reference->bands);
    writer.header();
    writer.frame(frame);
    const int writeError = writer.error();
    const bool closed = std::fclose(out) == 0;
    if (writeError != 0) return error_text("cannot write it", writeError);
    if (!closed) return error_text("cannot write it", errno);
    return "";
}

std::string snapshot_write_png(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) return "the window has no pixels";
    // Three bytes a pixel, multiplied as size_t so that a large window cannot overflow int; 800 x
    // 600 takes 1,440,000 bytes.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // GL's default alignment of 4 pads rows: at width 801 a row of 2403 bytes would take 2404, and
    // the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Must run before the buffers are swapped, since the back buffer's contents are undefined
    // afterwards.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());

    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return error_text("cannot create it", errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Covers both failed creations, because info stays null when png is null.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(out);
        return "out of memory";
    }
    // GL's rows run from the bottom, PNG's from the top.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // With height 600, row 0 points at GL's row 599 and row 599 at GL's row 0; no pixels are
    // copied.
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 3];
    // With no error handler given, libpng reports a failure in the calls below by jumping back
    // here. The pixel and row vectors are built earlier, so the jump skips no destructor of
    // theirs.
    if (setjmp(png_jmpbuf(png))) {
        // Saved first, as the cleanup calls may change errno.
        const int err = errno;
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return error_text("cannot write it", err != 0 ? err : EIO);
    }
    // Cleared so that a libpng failure without a system error is reported as EIO, not as some
    // older error.
    errno = 0;
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Pushes out the buffered bytes while the stream is still open; ferror also catches a failure
    // from an earlier write.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        const int err = errno;
        std::fclose(out);
        return error_text("cannot write it", err != 0 ? err : EIO);
    }
    if (std::fclose(out) != 0) return error_text("cannot write it", errno);
    return "";
}

void snapshot_save(const FrameResult* frame, const char* const* readout, int readoutLines, const NmrFrame* nmr) {
    // Returns before a stem is claimed, so no empty files are left behind.
    if (frame == nullptr) {
        std::cerr << "corvane: nothing saved: no whole frame has been analysed yet" << std::endl;
        return;
    }
    const std::string stem = snapshot_claim_stem(snapshot_stem());
    const std::string csv = stem + ".csv";
    const std::string png = stem + ".png";
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The two writes are independent: a failed CSV does not stop the picture, and each gets its
    // own message.
    const std::string csvError = nmr != nullptr ? snapshot_write_nmr_csv(csv, *nmr) : snapshot_write_csv(csv, *frame);
    const std::string pngError = snapshot_write_png(png, viewport[2], viewport[3]);
    if (csvError.empty()) {
        std::cerr << "corvane: saved frame " << frame->index << " to " << csv << std::endl;
    } else {
        std::cerr << "corvane: could not save " << csv << ": " << csvError << std::endl;
    }
    if (pngError.empty()) {
        std::cerr << "corvane: saved the picture to " << png << std::endl;
    } else {
        std::cerr << "corvane: could not save " << png << ": " << pngError << std::endl;
    }
    for (int i = 0; i < readoutLines; ++i) {
        // Skips empty lines, such as the noise line when there is no reference pair.
        if (readout[i][0] != '\0') std::cerr << "corvane: readout: " << readout[i] << std::endl;
    }
}
