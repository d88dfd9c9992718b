/*
 * test_files.h - scratch directories and fixture files for tests.
 */
#ifndef TESTS_SUPPORT_TEST_FILES_H
#define TESTS_SUPPORT_TEST_FILES_H

#include <string>

namespace testsupport {

/* A fresh directory under the system's temporary directory, removed with
 * everything in it when the object goes. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    /* path()/name */
    std::string file(const std::string &name) const;
    /* Writes bytes to path()/name and returns the full path. */
    std::string write(const std::string &name, const std::string &bytes) const;

private:
    std::string path_;
};

/* The whole content of a file ("" when it cannot be read). */
std::string ReadFileBytes(const std::string &path);

} // namespace testsupport

#endif
