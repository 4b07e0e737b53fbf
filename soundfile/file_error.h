// The one kind of failure the file tool reports about a file: which file,
// and why, as one line "FILE: cause".
#pragma once

#include <stdexcept>
#include <string>

class FileError : public std::runtime_error {
public:
    FileError(const std::string& path, const std::string& cause)
        : std::runtime_error(path + ": " + cause), path_(path) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file written over while open (its size or time changed): what is read
// from then on would not be the file opened.
class FileChanged : public FileError {
public:
    explicit FileChanged(const std::string& path)
        : FileError(path, "the file changed on disk while it was open (written over, cut or extended)") {}
};
