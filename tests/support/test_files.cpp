/*
 * test_files.cpp - scratch directories and fixture files for tests.
 */
#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Gives a test its own directory to fill with fixture files, deletes it at the end of the object's
// life, and reads files back byte for byte.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tabimport-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so tmpl must be writable and holds the real
    // name only after success.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec a failed removal is not thrown, which would end the program from a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string &name, const std::string &bytes) const {
    std::string full = file(name);
    // Lets name contain subdirectories, such as "a/b.txt".
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace testsupport
