// temp_folder.h: a folder of its own for one test, under the system's
// temporary folder, removed with everything in it when the object goes.
//
//   qeltest::TempFolder folder("qelhost-logs");  // /tmp/qelhost-logs-XXXXXX
//   std::ofstream(folder.Path() / "a.txt") << "...";
//
// Header-only, for the POSIX builds' host and bridge tests.
#ifndef QEL_TESTS_SUPPORT_TEMP_FOLDER_H
#define QEL_TESTS_SUPPORT_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qeltest {

class TempFolder {
public:
    // A new, empty folder named prefix and six random characters; its path
    // has no symbolic link in it. Throws when none can be made.
    explicit TempFolder(const std::string &prefix = "qel-test")
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern);
        path_ = std::filesystem::canonical(pattern);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace qeltest

#endif
