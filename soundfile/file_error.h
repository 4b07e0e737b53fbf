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
