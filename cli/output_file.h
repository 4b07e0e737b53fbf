// Where the CSV goes: standard output, or OUT.csv through a temporary file
// beside it that replaces OUT.csv only when the run has succeeded (OUT.csv
// as a link: the file it names). An existing OUT that is a device or a pipe
// (/dev/null, a FIFO) is written in place. Owns the temporary file: removes
// it on failure, on destruction, and on SIGINT, SIGTERM or SIGHUP, after
// which the process dies by that signal.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

class OutputFile {
public:
    // path empty: standard output. Otherwise checks that `path` is not the
    // input nor `other` when given (same file, also through a link) nor a
    // directory, installs the
    // signal handlers and creates the temporary file (mkstemp in path's
    // folder, with the mode of the OUT it replaces, or 0666 less the umask
    // for a new one). Throws FileError naming path; when the temporary file
    // cannot be made, the message names its folder.
    // At most kMaxTempFiles OutputFiles with a path at a time in the process
    // (cli/signals.h).
    OutputFile(const std::string& path, const struct stat& input, const struct stat* other = nullptr);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* stream() const { return stream_; }
    // The name messages use for the destination: path, or "standard output".
    const std::string& name() const { return name_; }

    // Flushes and closes the stream, then renames the temporary file over
    // path (or flushes standard output). write_error: a failed write's errno
    // seen by the writer, or 0. Throws FileError (the temporary file is gone).
    void commit(int write_error);

private:
    void discard();

    std::string path_;
    std::string name_;
    std::string temp_;
    FILE* stream_ = nullptr;
    int signalSlot_ = -1;  // of the temporary file, in cli/signals.h
    static constexpr size_t kBufferBytes = 1 << 16;
    std::unique_ptr<char[]> buffer_;  // the stream's, for a file
};
