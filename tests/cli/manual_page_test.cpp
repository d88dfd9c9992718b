/*
 * manual_page_test.cpp - the manual page (dist/tabimport.1.in) keeps in
 * step with the program: every command of `tabimport --help` has its
 * section, and every option and argument of a command's --help is named
 * in that section.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_files.h"

namespace {

const std::string kManualPage = std::string(TABIMPORT_SOURCE_DIR) + "/dist/tabimport.1.in";

/* What the --help of one command lists. */
struct CommandHelp {
    std::vector<std::string> subcommands;
    std::vector<std::string> options; /* every name: "-h", "--help", ... */
    std::vector<std::string> positionals;
};

/* Parses CLI11's help: "Subcommands:", "Options:" and "Positionals:"
 * sections of lines "  PATTERN  description", PATTERN being the names joined
 * by commas, then the value type. */
CommandHelp ParseHelp(const std::string &text) {
    CommandHelp help;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.back() == ':' && line[0] != ' ') {
            section = line;
            continue;
        }
        if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
        std::string pattern = line.substr(2, line.find("  ", 2) - 2);
        std::string names = pattern.substr(0, pattern.find(' '));
        if (section == "Subcommands:") help.subcommands.push_back(names);
        if (section == "Positionals:") help.positionals.push_back(names);
        if (section == "Options:") {
            std::istringstream list(names);
            std::string name;
            while (std::getline(list, name, ','))
                if (!name.empty()) help.options.push_back(name);
        }
    }
    return help;
}

/* The manual page's text with "\-" read as "-". */
std::string ManualPageText() {
    std::string raw = testsupport::ReadFileBytes(kManualPage), text;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '-') continue;
        text += raw[i];
    }
    return text;
}

/* The text from the line that is heading up to the next heading of
 * either level; "" when there is no such line. */
std::string Section(const std::string &page, const std::string &heading) {
    size_t start = page.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    start += heading.size() + 2;
    size_t end = page.size();
    for (const char *next : {"\n.SS ", "\n.SH "}) end = std::min(end, page.find(next, start));
    return page.substr(start, end - start);
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

/* Whether word appears in text as a whole word ("--form" is not found in
 * "--format"). */
bool HasWord(const std::string &text, const std::string &word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool before = at == 0 || !IsNameChar(text[at - 1]);
        size_t end = at + word.size();
        bool after = end == text.size() || !IsNameChar(text[end]);
        if (before && after) return true;
    }
    return false;
}

/* Checks one command and then its subcommands. */
void CheckCommand(const std::string &page, const std::vector<std::string> &path) {
    std::vector<std::string> args = path;
    args.push_back("--help");
    testsupport::ProgramResult r = testsupport::RunProgram(TABIMPORT_PROGRAM, args);
    std::string command = "tabimport";
    for (const std::string &word : path) command += " " + word;
    ASSERT_EQ(r.exitCode, 0) << command << " --help: " << r.err;
    CommandHelp help = ParseHelp(r.out);

    std::string heading = path.empty() ? ".SH OPTIONS" : ".SS \"" + command + "\"";
    std::string section = Section(page, heading);
    if (section.empty()) {
        ADD_FAILURE() << "`" << command << "` has no section in dist/tabimport.1.in: add a section headed "
                      << heading << " that describes it and its options";
    } else {
        for (const std::string &option : help.options) {
            /* -h, --help is described once, with the program's options. */
            if (!path.empty() && (option == "-h" || option == "--help")) continue;
            EXPECT_TRUE(HasWord(section, option))
                << "option " << option << " of `" << command << "` is missing from dist/tabimport.1.in: "
                << "describe it (written \\-\\-name in roff) in the section " << heading;
        }
        for (const std::string &positional : help.positionals)
            EXPECT_TRUE(HasWord(section, positional))
                << "argument " << positional << " of `" << command
                << "` is missing from dist/tabimport.1.in: name it in the section " << heading;
    }
    for (const std::string &sub : help.subcommands) {
        std::vector<std::string> subPath = path;
        subPath.push_back(sub);
        CheckCommand(page, subPath);
    }
}

TEST(ManualPage, NamesEveryCommandOptionAndArgumentOfTheHelp) {
    std::string page = ManualPageText();
    ASSERT_FALSE(page.empty()) << kManualPage;
    CheckCommand(page, {});
}

TEST(ManualPage, HelpParserFindsWhatItMustCheck) {
    /* The parser must see every option, so that a missing one is noticed:
     * a help text as the program prints it, long lines and all. */
    CommandHelp help = ParseHelp("Import\nUsage: tabimport import [OPTIONS] FILE...\n\n"
                                 "Positionals:\n  FILE TEXT ... REQUIRED      Text files\n\n"
                                 "Options:\n  -h,--help                   Print this help\n"
                                 "  --db TEXT=tabimport.db      The database\n"
                                 "  --date-order TEXT:{MDY,DMY,YMD}\n                              Order\n"
                                 "  --jsonl Excludes: --csv --table\n                              JSON\n"
                                 "  --calc                      Recompute\n\n"
                                 "Subcommands:\n  add                         Define\n");
    EXPECT_EQ(help.options,
              (std::vector<std::string>{"-h", "--help", "--db", "--date-order", "--jsonl", "--calc"}));
    EXPECT_EQ(help.positionals, std::vector<std::string>{"FILE"});
    EXPECT_EQ(help.subcommands, std::vector<std::string>{"add"});
    EXPECT_TRUE(HasWord("a --format b", "--format"));
    EXPECT_FALSE(HasWord("a --format b", "--form"));
    EXPECT_FALSE(HasWord("--lines-per-page", "--lines"));
}

/* An option that takes a number shows a number's placeholder in the
 * help, not TEXT (the page numbers are kept as texts inside). */
TEST(Help, NumericOptionsShowWhatTheyTake) {
    struct Case {
        std::vector<std::string> command;
        const char *shown;
    } cases[] = {
        {{"import"}, "  --header N "},         {{"import"}, "  --footer N "},
        {{"import"}, "  --lines-per-page N "}, {{"import"}, "  --response-to NOTEID "},
        {{"import"}, "  -j,--jobs N"},         {{"check"}, "  --lines N "},
        {{"check"}, "  --from LINE "},         {{"export"}, "  --parent NOTEID"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.command;
        args.push_back("--help");
        testsupport::ProgramResult r = testsupport::RunProgram(TABIMPORT_PROGRAM, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << "\n" << r.out;
    }
}

} // namespace
