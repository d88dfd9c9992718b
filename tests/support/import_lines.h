/*
 * import_lines.h - a file's lines counted the way the import counts them,
 * written here on its own so that tests can check the program's counts
 * against it: LF, CR and 0x1A each end a line (CR LF ends two), a zero
 * byte right after LF or CR goes with it, a line longer than 1534 bytes
 * is one line (its rest is read past), one of exactly 1534 bytes leaves
 * its line end to an empty line of its own, and an empty last line is no
 * line (the reader's end of the file).
 */
#ifndef TESTS_SUPPORT_IMPORT_LINES_H
#define TESTS_SUPPORT_IMPORT_LINES_H

#include <string>
#include <vector>

namespace testsupport {

struct TestLine {
    std::string text;
    bool blank = true;
    bool formFeed = false;
};

/* See above. */
inline std::vector<TestLine> ImportLines(const std::string &bytes) {
    std::vector<TestLine> lines;
    std::string current;
    auto finish = [&] {
        TestLine l;
        l.text = current;
        bool visible = false;
        for (unsigned char c : current) {
            if (c == '\f' && !visible) l.formFeed = true;
            if (c > ' ' && c != 0x7F) visible = true;
        }
        l.blank = !visible;
        lines.push_back(l);
        current.clear();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = (unsigned char)bytes[i];
        bool end = c == '\n' || c == '\r' || c == 0x1A;
        if (end) {
            if (current.size() == 1534) finish();
            finish();
            if (c != 0x1A && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
            continue;
        }
        current.push_back((char)c);
    }
    if (!current.empty())
        finish();
    else if (!lines.empty() && lines.back().text.empty())
        lines.pop_back(); /* an empty last line is the reader's end of file */
    return lines;
}

} // namespace testsupport

#endif
