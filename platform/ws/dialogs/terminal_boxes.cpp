/*
 * terminal_boxes.cpp - what the terminal front end draws over a dialog:
 * message boxes (OK, or a Yes/No question) and the file chooser (a
 * directory listing filtered by pattern, and a file name line).
 */
#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <curses.h>

#include "dialogs/dialog_model.h"
#include "dialogs/terminal_screen.h"
#include "uix/ws_text.h"

namespace ws {

namespace {

namespace fs = std::filesystem;

/* Splits text into lines of at most cells cells, at blanks where it can. */
std::vector<std::string> Wrap(std::string_view text, int cells) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t cut = CutAtCells(text, cells);
        size_t newline = text.substr(0, cut).find('\n');
        if (newline != std::string_view::npos) {
            // A line break inside the part that fits wins over a later blank.
            cut = newline;
        } else if (cut < text.size()) {
            // The last blank within the part that fits is the break: at 10 cells "Save the file"
            // is cut at "Save the f", goes back to the blank at 8, and gives "Save the" and
            // "file". A blank at 0 is ignored, as it would give an empty line; the word is then
            // split.
            size_t blank = text.substr(0, cut).rfind(' ');
            if (blank != std::string_view::npos && blank > 0) cut = blank;
        }
        // At least one character is taken each round, else the loop would not end.
        if (cut == 0) cut = CharBytes(text);
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
        // Only the one separator at the break is dropped; further blanks stay and indent the next
        // line.
        if (!text.empty() && (text[0] == ' ' || text[0] == '\n')) text.remove_prefix(1);
    }
    // Empty text still gives one line, so callers have a row to draw.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

struct Box {
    int top, left, rows, cols;
};

// Sizes include the frame. They are cut to the screen before centring: 7 rows on a 24-row screen
// start at row 8.
Box CentredBox(int rows, int cols) {
    cols = std::min(cols, ScreenCols());
    rows = std::min(rows, ScreenRows());
    return {std::max(0, (ScreenRows() - rows) / 2), std::max(0, (ScreenCols() - cols) / 2), rows, cols};
}

void DrawBox(const Box &box, std::string_view title) {
    // The box lies over dialogs already drawn, so its cells are blanked before the frame and text
    // go in.
    for (int r = 0; r < box.rows; ++r) ScreenBlank(box.top + r, box.left, box.cols, A_NORMAL);
    ScreenFrame(box.top, box.left, box.top + box.rows - 1, box.left + box.cols - 1, A_BOLD);
    if (!title.empty())
        ScreenPut(box.top, box.left + 2, " " + std::string(title) + " ", A_BOLD, box.cols - 4);
}

void DrawMessage(const std::vector<std::string> &lines, bool question, int choice) {
    int width = 24;
    for (const auto &line : lines) width = std::max(width, TextCells(line));
    // Four extra rows hold the two frame lines, an empty row and the buttons: 3 lines make 7 rows,
    // with text on 1 to 3 and buttons on 5. Four extra columns hold the frame and a blank on each
    // side.
    Box box = CentredBox(static_cast<int>(lines.size()) + 4, width + 4);
    // This erases the whole screen and redraws the running dialogs, so it has to come before the
    // box.
    DrawDialogs();
    DrawBox(box, question ? "Question" : "Message");
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) < box.rows - 4; ++i)
        ScreenPut(box.top + 1 + static_cast<int>(i), box.left + 2, lines[i], A_NORMAL, box.cols - 4);
    int row = box.top + box.rows - 2;
    if (question) {
        int col = box.left + (box.cols - 16) / 2;
        ScreenPut(row, col, "[ Yes ]", choice == 1 ? A_REVERSE : A_NORMAL, 7);
        ScreenPut(row, col + 9, "[ No ]", choice == 0 ? A_REVERSE : A_NORMAL, 6);
        // The cursor sits on the Y or the N of the current choice.
        move(row, choice == 1 ? col + 2 : col + 11);
    } else {
        int col = box.left + (box.cols - 6) / 2;
        ScreenPut(row, col, "[ OK ]", A_REVERSE, 6);
        move(row, col + 2);
    }
    refresh();
}

/* ---- File chooser ------------------------------------------------------ */

struct Filter {
    std::string name, patterns;
};

// Reads name and patterns in turn, split by bars: "Text|*.txt;*.md|All|*" gives two filters. A
// last name with no bar after it is dropped. The result is never empty, which the indexing by
// Chooser::filter and the modulo on Tab rely on.
std::vector<Filter> ParseFilter(std::string_view text) {
    std::vector<Filter> filters;
    while (!text.empty()) {
        size_t bar = text.find('|');
        if (bar == std::string_view::npos) break;
        std::string name(text.substr(0, bar));
        text.remove_prefix(bar + 1);
        bar = text.find('|');
        std::string patterns(text.substr(0, bar));
        text.remove_prefix(bar == std::string_view::npos ? text.size() : bar + 1);
        filters.push_back({name, patterns});
    }
    if (filters.empty()) filters.push_back({"All Files", "*"});
    return filters;
}

// Tries each pattern between semicolons until one fits. Matching is case-sensitive and blanks
// around a pattern count as part of it.
bool Matches(const std::string &patterns, const std::string &name) {
    size_t start = 0;
    // The bound is inclusive because a trailing semicolon puts start at the very end; the empty
    // pattern found there is skipped.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        std::string pattern =
            patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

struct Chooser {
    std::string directory; /* as the user sees it; empty: the current one */
    std::vector<Filter> filters;
    size_t filter = 0;
    std::vector<std::string> entries; /* directories end in "/" */
    // selected indexes entries, with -1 for no selection; top is the first entry drawn.
    int selected = -1, top = 0;
    std::string name;
    std::string problem;
};

fs::path DirectoryPath(const Chooser &c) {
    return c.directory.empty() ? fs::path(".") : fs::path(c.directory);
}

// Rebuilds entries and resets selection and scrolling. Failures go to c.problem through error
// codes instead of exceptions, and entries read before a failure are kept. Success leaves
// c.problem untouched.
void List(Chooser &c) {
    std::vector<std::string> dirs, files;
    std::error_code error;
    for (fs::directory_iterator it(DirectoryPath(c), error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // A separate error code keeps one entry that cannot be examined from ending the listing;
        // it is treated as a file.
        std::error_code kindError;
        if (it->is_directory(kindError))
            dirs.push_back(name + "/");
        else if (Matches(c.filters[c.filter].patterns, name))
            files.push_back(name);
    }
    if (error) c.problem = "Cannot list " + DirectoryPath(c).string() + ": " + error.message();
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    c.entries.clear();
    // The parent comes first even when listing failed, so there is a way out and entries is never
    // empty, which the arrow keys need.
    c.entries.push_back("../");
    c.entries.insert(c.entries.end(), dirs.begin(), dirs.end());
    c.entries.insert(c.entries.end(), files.begin(), files.end());
    c.selected = -1;
    c.top = 0;
}

// An absolute name replaces the directory. The slash is added only where missing: "/" and "etc"
// give "/etc", "/tmp" and "a" give "/tmp/a".
std::string Join(const std::string &directory, const std::string &name) {
    if (!name.empty() && name[0] == '/') return name;
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

void DrawChooser(Chooser &c, std::string_view title) {
    Box box = CentredBox(std::min(ScreenRows(), 22), std::min(ScreenCols(), 76));
    DrawDialogs();
    DrawBox(box, title);
    int inner = box.cols - 4, col = box.left + 2;
    ScreenPut(box.top + 1, col, "Look in: " + (c.directory.empty() ? std::string(".") : c.directory),
              A_NORMAL, inner);
    const Filter &f = c.filters[c.filter];
    ScreenPut(box.top + 2, col, "Type (Tab): " + f.name + " (" + f.patterns + ")", A_NORMAL, inner);
    // In a box of 22 rows the list has 15, on rows 3 to 17; the problem is on 19 and the name on
    // 20.
    int listTop = box.top + 3, listRows = box.rows - 7;
    // Scrolls just far enough to show the selection: with 15 rows and top 0, selecting entry 15
    // makes top 1.
    if (c.selected >= 0) {
        if (c.selected < c.top) c.top = c.selected;
        if (c.selected >= c.top + listRows) c.top = c.selected - listRows + 1;
    }
    for (int i = 0; i < listRows; ++i) {
        size_t index = static_cast<size_t>(c.top) + static_cast<size_t>(i);
        if (index < c.entries.size())
            ScreenPut(listTop + i, col, c.entries[index],
                      static_cast<int>(index) == c.selected ? A_REVERSE : A_NORMAL, inner);
    }
    ScreenPut(box.top + box.rows - 3, col, c.problem, A_BOLD, inner);
    std::string label = "File name: ";
    int room = inner - static_cast<int>(label.size());
    // A long name loses characters at its front, so the end being typed stays in view with a cell
    // left for the cursor.
    std::string_view shown = c.name;
    while (TextCells(shown) >= room && !shown.empty()) shown.remove_prefix(CharBytes(shown));
    ScreenPut(box.top + box.rows - 2, col, label, A_NORMAL, inner);
    ScreenBlank(box.top + box.rows - 2, col + static_cast<int>(label.size()), room, A_UNDERLINE);
    int cells =
        ScreenPut(box.top + box.rows - 2, col + static_cast<int>(label.size()), shown, A_UNDERLINE, room);
    move(box.top + box.rows - 2, col + static_cast<int>(label.size()) + cells);
    curs_set(1);
    refresh();
}

/* Enter: opens a directory or accepts an existing file that fits. */
bool Accept(Chooser &c, std::string &path) {
    std::string name = c.name;
    // Text on the name line wins; the highlighted entry counts only when that line is empty.
    if (name.empty() && c.selected >= 0) name = c.entries[static_cast<size_t>(c.selected)];
    if (name.empty()) return false;
    std::string joined = Join(c.directory, name);
    std::error_code error;
    if (!joined.empty() && joined[0] != '/') {
        /* The full path: the one the caller keeps. */
        std::string full = fs::absolute(joined, error).string();
        if (!error) joined = full;
    }
    if (fs::is_directory(joined, error)) {
        // Resolves ".." by text alone, without following links: "/home/user/../" becomes "/home/",
        // then "/home". The root keeps its slash.
        std::string normal = fs::path(joined).lexically_normal().string();
        if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        c.directory = normal == "." ? std::string() : normal;
        c.name.clear();
        // Cleared before List, so that a listing error set there survives.
        c.problem.clear();
        List(c);
        return false;
    }
    if (!fs::exists(joined, error)) {
        c.problem = "No such file: " + joined;
        return false;
    }
    // With >=, an accepted path and a terminating null together still fit in HOST_PATH_BUFFER_SIZE
    // bytes.
    if (joined.size() >= HOST_PATH_BUFFER_SIZE) {
        c.problem = "The path is longer than 255 bytes; choose a shorter one.";
        return false;
    }
    // The caller's path is written only here, so leaving the chooser without a choice keeps it
    // unchanged.
    path = joined;
    return true;
}

} // namespace

// Returns 1 only for Yes. No, Escape, a plain message, a screen that cannot be acquired and the
// end of input all give 0.
int TerminalMessageBox(std::string_view text, bool question) {
    if (ScreenAcquire() != 0) return 0;
    // The text width stays between 10 and 70 cells: 80 columns give 70, 40 give 34. It is set
    // once, so a resize redraws the same lines.
    std::vector<std::string> lines = Wrap(text, std::max(10, std::min(ScreenCols() - 6, 70)));
    int choice = 0; /* a question starts on No: stopping is the safe answer */
    int answer = 0;
    for (;;) {
        DrawMessage(lines, question, choice);
        bool isKey = false, alt = false;
        int key = ScreenKey(&isKey, &alt);
        if (key < 0) break;
        if (isKey && key == KEY_RESIZE) continue;
        bool enter = (!isKey && (key == '\r' || key == '\n' || key == ' ')) || (isKey && key == KEY_ENTER);
        if (!question) {
            if (enter || (!isKey && key == 27)) break;
            continue;
        }
        if (!isKey && (key == 'y' || key == 'Y')) {
            answer = 1;
            break;
        }
        if (!isKey && (key == 'n' || key == 'N' || key == 27)) {
            answer = 0;
            break;
        }
        if (enter) {
            answer = choice;
            break;
        }
        // With two choices, either direction is the same flip.
        if ((!isKey && key == '\t') || (isKey && (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_BTAB)))
            choice = 1 - choice;
    }
    ScreenRelease();
    return answer;
}

// On entry path is the directory to start in; on true it holds the chosen file. Every way out of
// the loop is a break, so that ScreenRelease matches ScreenAcquire.
bool TerminalChooseFile(std::string &path, std::string_view filter, std::string_view title) {
    if (ScreenAcquire() != 0) return false;
    Chooser c;
    c.directory = path;
    while (c.directory.size() > 1 && c.directory.back() == '/') c.directory.pop_back();
    // Has to precede List, which reads the current filter's patterns.
    c.filters = ParseFilter(filter);
    List(c);
    bool chosen = false;
    for (;;) {
        DrawChooser(c, title.empty() ? "Choose a file" : title);
        bool isKey = false, alt = false;
        int key = ScreenKey(&isKey, &alt);
        if (key < 0 || (!isKey && key == 27)) break;
        if (isKey && key == KEY_RESIZE) continue;
        if ((!isKey && (key == '\r' || key == '\n')) || (isKey && key == KEY_ENTER)) {
            if (Accept(c, path)) {
                chosen = true;
                break;
            }
        } else if (!isKey && key == '\t') {
            c.filter = (c.filter + 1) % c.filters.size();
            List(c);
        } else if (isKey && (key == KEY_UP || key == KEY_DOWN)) {
            int count = static_cast<int>(c.entries.size());
            // From no selection (-1), both Up and Down land on entry 0.
            c.selected = key == KEY_UP ? std::max(0, c.selected - 1) : std::min(count - 1, c.selected + 1);
            // The entry is copied to the name line, where it can be edited before Enter.
            c.name = c.entries[static_cast<size_t>(c.selected)];
        } else if ((isKey && key == KEY_BACKSPACE) || (!isKey && (key == 127 || key == 8))) {
            while (!c.name.empty()) {
                unsigned char last = static_cast<unsigned char>(c.name.back());
                c.name.pop_back();
                // Removes a whole UTF-8 character: continuation bytes (10xxxxxx) are popped until
                // the lead byte has gone. For C3 A9, A9 goes first and the loop runs on, then C3
                // ends it.
                if ((last & 0xC0) != 0x80) break;
            }
        } else if (!isKey && key >= 0x20) {
            c.name += EncodeChar(static_cast<char32_t>(key));
            // The typed name no longer stands for the highlighted entry, so the highlight goes.
            c.selected = -1;
        }
    }
    ScreenRelease();
    return chosen;
}

} // namespace ws
