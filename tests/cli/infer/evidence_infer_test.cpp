/*
 * evidence_infer_test.cpp - the evidence each decision of the inference
 * needs, on small fixtures: pages only with page furniture (a heading that
 * recurs unchanged, a page number that goes up), never from the data's own
 * values at a period; a header row only when it differs from the body in
 * kind; a preamble before the body, its names line above a units line, a
 * names row written as a comment; delimited columns as many as any line
 * has, and quotes that every line puts around a field; a selection
 * formula applied only when it keeps exactly the detail lines and they
 * are most of the lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli/infer/infer_layout.h"
#include "tests/cli/infer/infer_support.h"
#include "cli/infer/line_classes.h"
#include "tests/cli/cli_fixture.h"

namespace {

class InferEvidence : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    infer::InferResult Infer(const std::string &bytes) {
        std::string path = dir.file("data.txt");
        std::ofstream(path, std::ios::binary) << bytes;
        return infer::InferFile(path, testinfer::Options());
    }
};

std::string Names(const infer::InferResult &r) {
    std::string out;
    for (const infer::InferColumn &c : r.columns) out += (out.empty() ? "" : " ") + c.name;
    return out;
}

/* Six years of a monthly series: the month's name recurs every 12 lines,
 * with the year and the value changing beside it. */
std::string MonthlySeries() {
    static const char *kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    std::string text;
    for (int year = 1990; year < 1996; ++year)
        for (int m = 0; m < 12; ++m) {
            char line[64];
            std::snprintf(line, sizeof line, "%d %s %6.1f\n", year, kMonths[m],
                          (year * 7 + m * 13) % 90 + 0.5);
            text += line;
        }
    return text;
}

/* A page's eight lines of stock: an item code and a count. */
std::string StockLines(int page) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "W%04d      %6d\n", page * 100 + i * 7, (page * 31 + i * 17) % 900);
        text += line;
    }
    return text;
}

/* Pages of 10 lines: a title with a page number, the names, then data. */
std::string NumberedPages(bool pageNumber) {
    std::string text;
    for (int page = 1; page <= 4; ++page) {
        text += "QUARTERLY STOCK LIST" + std::string(30, ' ') + "PAGE " +
                std::to_string(pageNumber ? page : 1) + "\n";
        text += "ITEM        COUNT\n";
        text += StockLines(page);
    }
    return text;
}

/* Pages as a paginating printer writes them with form feeds: two blank
 * lines and the title above each page, the feed on a line of its own
 * before every later page, so the first page's title stands one line
 * lower than the others'. */
std::string FormFedPages() {
    std::string text;
    for (int page = 1; page <= 3; ++page) {
        if (page > 1) text += "\f\n";
        text += "\n" + std::string(page == 1 ? "\n" : "") + "2026-01-05 09:30     Stock list     Page " +
                std::to_string(page) + "\n\n\n";
        text += StockLines(page);
    }
    return text;
}

TEST_F(InferEvidence, PagesOnlyWithPageFurniture) {
    struct Case {
        const char *name;
        std::string bytes;
        uint16_t perPage, header;
    };
    const Case cases[] = {
        {"a monthly series is no pages of a year", MonthlySeries(), 0, 0},
        {"a page number that goes up by one", NumberedPages(true), 10, 2},
        /* The title then recurs unchanged: a heading is evidence too. */
        {"a heading that recurs unchanged", NumberedPages(false), 10, 2},
        /* The header reaches the first page's title, one line lower. */
        {"form feeds on lines of their own", FormFedPages(), 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        EXPECT_EQ(r.linesPerPage, c.perPage);
        EXPECT_EQ(r.headerLines, c.header);
        EXPECT_EQ(r.footerLines, 0u);
    }
}

TEST(InferFurniture, WhatRecurringLinesProve) {
    struct Case {
        std::vector<std::string> texts;
        infer::Furniture want;
    };
    const Case cases[] = {
        {{"SALES REPORT   PAGE 1", "SALES REPORT   PAGE 2", "SALES REPORT   PAGE 3"},
         infer::Furniture::PageNumber},
        /* A wider number moves the text: blanks are not counted. */
        {{"PAGE    9", "PAGE   10"}, infer::Furniture::PageNumber},
        {{"NAME   AMOUNT", "NAME   AMOUNT  "}, infer::Furniture::Identical},
        {{"PAGE 1", "PAGE 3"}, infer::Furniture::None},
        {{"1990 JAN 12.5", "1991 JAN 40.5"}, infer::Furniture::None},
        {{"PAGE 2", "PAGE 1"}, infer::Furniture::None},
        {{"ONCE"}, infer::Furniture::None},
    };
    for (const Case &c : cases) EXPECT_EQ(infer::FurnitureOf(c.texts), c.want) << c.texts[0];
}

TEST_F(InferEvidence, AHeaderRowDiffersFromTheBodyInKind) {
    struct Case {
        const char *name;
        std::string bytes;
        uint64_t headerRow;
        uint16_t headerLines;
        std::string names;
    };
    const Case cases[] = {
        /* Letters in most of it, but numbers where the body has numbers:
         * a record (and CR LF line ends make no header of it). */
        {"a first row of the body's kinds is a record",
         "13101\t\"TOKYO\"\t\"CHIYODA\"\t0\r\n13102\t\"TOKYO\"\t\"CHUO\"\t1\r\n13103\t\"OSAKA\"\t\"MINATO\"\t"
         "0\r\n"
         "13104\t\"TOKYO\"\t\"SHINJUKU\"\t1\r\n13105\t\"OSAKA\"\t\"KITA\"\t0\r\n",
         0, 0, "F1 F2 F3 F4"},
        {"texts over numbers are names", "Code,Count\nA1,12\nB2,7\nC3,30\n", 1, 1, "Code Count"},
        /* Comment lines, the last of them the names, before the body. */
        {"a names row written as a comment",
         "# stock taken 2024-03-01\n# id  name      amount\n   1  alpha      12.50\n   2  beta      301.00\n"
         "   3  gamma       7.25\n   4  delta      80.00\n",
         2, 2, "id name amount"},
        /* Tab-separated, with prose comments before it: the names row is
         * the comment that holds the data's tabs, shaped like the records
         * but for its '#', and not the last comment line without tabs. */
        {"a tab-separated names row among comments",
         "# Two-letter country codes.\n#country-\n#code\tname of country\n# sorted by code.\n"
         "AD\tAndorra\nAE\tUnited Arab Emirates\nAF\tAfghanistan\nAG\tAntigua & Barbuda\nAI\tAnguilla\n"
         "AL\tAlbania\nAM\tArmenia\nAO\tAngola\nAQ\tAntarctica\nAR\tArgentina\nAS\tSamoa (American)\n"
         "AT\tAustria\n",
         3, 4, "code name_of_country"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        EXPECT_EQ(r.headerRowLine, c.headerRow);
        EXPECT_EQ(r.headerLines, c.headerLines);
        EXPECT_EQ(Names(r), c.names);
    }
}

TEST_F(InferEvidence, APreambleWithAUnitsLineUnderTheNames) {
    std::string text = "Station: ALPHA HILL\n"
                       "Location: 47.1 N, 8.2 E\n"
                       "Notes: daily values, blank when missing\n"
                       "Elevation: 512 m\n"
                       "Source: field office\n"
                       "Date         Temp    Rain\n"
                       "             (C)     (mm)\n";
    for (int day = 1; day <= 12; ++day) {
        char line[64];
        std::snprintf(line, sizeof line, "2020-01-%02d  %5.1f  %5.1f\n", day, day * 0.7 - 3, day * 1.3);
        text += line;
    }
    infer::InferResult r = Infer(text);
    EXPECT_EQ(r.headerLines, 7u) << "the whole heading, units included";
    EXPECT_EQ(r.headerRowLine, 6u);
    EXPECT_EQ(Names(r), "Date Temp Rain");
    ASSERT_EQ(r.columns.size(), 3u);
    EXPECT_EQ(r.columns[0].type, 'D');
    EXPECT_EQ(r.columns[2].type, 'N');
}

/* A package list: legend lines, the names, a rule line under them, then
 * records whose first ones are shaped unlike the rest (short versions):
 * the heading ends at the rule, and the names are the line over it. */
TEST_F(InferEvidence, AHeadingEndsAtTheRuleUnderItsNames) {
    infer::InferResult r =
        Infer("Desired=Unknown/Install/Remove/Purge/Hold\n"
              "| Status=Not/Inst/Conf-files/Unpacked/halF-conf/Half-inst/trig-aWait/Trig-pend\n"
              "|/ Err?=(none)/Reinst-required (Status,Err: uppercase=bad)\n"
              "||/ Name                    Version         Architecture Description\n"
              "+++-=======================-===============-============-====================\n"
              "ii  at                      3.2             all          jobs\n"
              "ii  apt                     2.6             all          apt\n"
              "ii  alsa-topology-conf      1.2.5.1-2       all          ALSA topology config\n"
              "ii  alsa-ucm-conf           1.2.8-1         all          ALSA Use Case Manage\n"
              "ii  appstream-data          0.16.1-2        all          Software component m\n"
              "ii  apt-transport-https     2.6.1-3         all          transitional package\n"
              "ii  adwaita-icon-theme      43.1-1          all          default icon theme o\n"
              "ii  base-files-extra        12.4-5          all          Debian base system m\n"
              "ii  bash-completion         2.11-6          all          programmable complet\n"
              "ii  ca-certificates         20230311        all          Common CA certificat\n"
              "ii  console-setup-data      1.221-2         all          console font and key\n"
              "ii  debconf-i18n-data       1.5.82-1        all          full internationaliz\n");
    EXPECT_EQ(r.headerRowLine, 4u);
    EXPECT_EQ(r.headerLines, 5u) << "the records under the rule are records";
    EXPECT_EQ(Names(r), "F1 Name Version Architecture Description");
    /* Taken for records on weaker evidence than their shape: said. */
    std::string notes;
    for (const std::string &n : r.pageNotes) notes += n + "\n";
    EXPECT_NE(notes.find("line(s) 6 to 7, after the names and the lines under them, are taken for records"),
              std::string::npos)
        << notes;
}

/* A process list: a names row, right-aligned numbers, a state that once
 * reaches the blank before the start time, minutes and seconds of CPU
 * time, and a command line that runs long on the first record. */
/* A package list: a legend, the names and a rule above records whose
 * names, versions and descriptions differ in width and in kind from line
 * to line. Where the records differ among themselves a difference from
 * them says little; the legend differs where they agree. */
TEST_F(InferEvidence, APreambleAboveRecordsOfFreeText) {
    static const char *kNames[] = {"apt",          "libgnutls30",    "python3-minimal", "libsemanage-common",
                                   "fonts-dejavu", "gcc-12-base",    "libkeyutils1",    "init-system-helpers",
                                   "libstdc++6",   "sensible-utils", "zlib1g",          "tzdata"};
    static const char *kVersions[] = {"2.6.1",    "3.7.9-2+deb12u3", "3.11.2-1+b1",     "3.4-1",
                                      "2.37-2",   "12.2.0-14",       "1.6.3-2",         "1.65.2",
                                      "12.2.0-1", "0.0.17+nmu1",     "1:1.2.13.dfsg-1", "2024a-0+deb12u1"};
    static const char *kWords[] = {"commandline package manager",
                                   "GNU TLS library - main runtime library",
                                   "minimal subset of the Python language",
                                   "Common files for SELinux policy management libraries",
                                   "Vera font family derivate with additional characters",
                                   "GCC, the GNU Compiler Collection (base package)"};
    std::string text = "Desired=Unknown/Install/Remove/Purge/Hold\n"
                       "| Status=Not/Inst/Conf-files/Unpacked/halF-conf/Half-inst/trig-aWait/Trig-pend\n"
                       "|/ Err?=(none)/Reinst-required (Status,Err: uppercase=bad)\n"
                       "||/ Name                   Version            Arch   Description\n"
                       "+++-======================-==================-======-========================\n";
    for (int i = 0; i < 36; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "ii  %-22s %-18s %-6s %s\n", kNames[(i * 5) % 12],
                      kVersions[(i * 7 + i / 12) % 12], i % 3 ? "amd64" : "all", kWords[(i + i / 6) % 6]);
        text += line;
    }
    infer::InferResult r = Infer(text);
    EXPECT_EQ(r.headerLines, 5u) << "the legend, the names and the rule";
    EXPECT_EQ(r.headerRowLine, 4u);
    EXPECT_EQ(Names(r), "F1 Name Version Arch Description");
    EXPECT_EQ(r.dataLines, 36u);
}

TEST_F(InferEvidence, AProcessListWithALongLastColumn) {
    infer::InferResult r = Infer(
        "USER      PID STAT START   TIME COMMAND\n"
        "root        1 Ss   Oct25   0:03 /usr/lib/systemd/systemd --switched-root --system --deserialize 22\n"
        "root        2 S    Oct25   0:00 [kthreadd]\n"
        "root      756 S<sl Oct25   0:00 /sbin/auditd\n"
        "postfix  4262 S    09:22   0:00 pickup -l -t unix\n"
        "root     4314 Ss   09:53   1:02 sshd: admin\n"
        "admin    4319 Ss   09:53   0:00 -bash\n");
    EXPECT_EQ(r.headerRowLine, 1u) << "the long first record is a record, not a heading";
    EXPECT_EQ(r.headerLines, 1u);
    EXPECT_EQ(Names(r), "USER PID STAT START TIME COMMAND");
    ASSERT_EQ(r.columns.size(), 6u);
    EXPECT_EQ(r.columns[1].type, 'N');
    EXPECT_EQ(r.columns[4].type, 'T') << "0:03 may be three seconds as well as three minutes";
    ASSERT_FALSE(r.columns[4].notes.empty());
    EXPECT_NE(r.columns[4].notes[0].find("line 2: \"0:03\""), std::string::npos) << r.columns[4].notes[0];
}

/* Command outputs whose names row is easy to miss or to mistake: words
 * over sizes and shares (12G, 34%: digits, though no numbers), names over
 * all but the first column of row labels (free's Mem and Swap), and a
 * first record shaped unlike the rest (a rare state, a long command
 * line, numbers where the others have zeros) right under the names. Their
 * names are right-aligned over right-aligned values, with single blanks
 * between them ("PID %CPU %MEM"), and a state "S<Ll" under "STAT" is one
 * value, not a value and its flags. */
TEST_F(InferEvidence, NamesOverCommandOutputs) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string names;
    };
    const Case cases[] = {
        {"words over sizes and shares",
         "Filesystem      Size  Used Use% Mounted on\n"
         "devtmpfs         12G     0   0% /dev\n"
         "tmpfs            24G   12M   1% /dev/shm\n"
         "/dev/vda        252G   32G  34% /\n"
         "tmpfs            12G     0   0% /sys/fs/cgroup\n",
         "Filesystem Size Used Use Mounted_on"},
        {"an odd first record under the names",
         "USER       PID %CPU %MEM    VSZ   RSS TTY      STAT START   TIME COMMAND\n"
         "root         1  1.4  0.0  90068 14808 ?        S<Ll Dec25   4:03 /process_api --init --addr "
         "0.0.0.0:2024 --max-workers 8\n"
         "root         2  0.0  0.0      0     0 ?        S    Dec25   0:00 [kthreadd]\n"
         "root         3  0.0  0.0      0     0 ?        S    Dec25   0:00 [pool_workqueue]\n"
         "root         4  0.0  0.0      0     0 ?        I<   Dec25   0:00 [kworker/R-rcu_gp]\n"
         "root         5  0.0  0.0      0     0 ?        I<   Dec25   0:00 [kworker/R-sync]\n"
         "root         6  0.0  0.0      0     0 ?        I<   Dec25   0:00 [kworker/R-slub]\n",
         "USER PID CPU MEM VSZ RSS TTY STAT START TIME COMMAND"},
        /* No name over the rows' labels, and one row with half the
         * values: the names row's gaps are the columns' gaps still. */
        {"a label column and a short row",
         "               total        used        free      shared  buff/cache   available\n"
         "Mem:            23Gi       2.5Gi        14Gi        13Mi       7.2Gi        21Gi\n"
         "Swap:             0B          0B          0B\n",
         "F1 total used free shared buff_cache available"},
        /* One blank between the last two names and between the last two
         * values, and one line without its last value. */
        {"names a blank apart over values a blank apart",
         "NAME  MAJ:MIN RM  SIZE RO TYPE MOUNTPOINTS\n"
         "zram0 253:0    0    0B  0 disk \n"
         "vda   254:0    0  256G  0 disk /\n",
         "NAME MAJ_MIN RM SIZE RO TYPE MOUNTPOINTS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        EXPECT_EQ(r.headerRowLine, 1u) << "the names row is a header";
        EXPECT_EQ(r.headerLines, 1u) << "and the record under it is a record";
        EXPECT_EQ(Names(r), c.names)
            << "right-aligned names over right-aligned values name their own columns";
    }
}

/* A directory listing: a "total" line first, then files modified this
 * year (a time) or earlier (the year) in one column. */
TEST_F(InferEvidence, AListingWithATotalLineFirst) {
    infer::InferResult r = Infer("total 24\n"
                                 "drwxr-xr-x  3 root  wheel    96 Dec 12 00:13 .\n"
                                 "-rw-r--r--  1 root  wheel   992 May  4  2019 notes.txt\n"
                                 "-rw-r--r--  1 ann   staff  8196 Jul 25 18:21 data.csv\n"
                                 "drwx------  2 root  admin    64 Dec 12  2018 cache\n"
                                 "-rw-r--r--  1 ann   staff   310 Jan  2 09:40 todo.txt\n");
    EXPECT_EQ(r.headerLines, 1u) << "the total line is a heading";
    EXPECT_EQ(r.headerRowLine, 0u) << "that names one of nine columns";
    ASSERT_EQ(r.columns.size(), 9u);
    EXPECT_EQ(r.columns[0].name, "F1");
    const infer::InferColumn &when = r.columns[7];
    EXPECT_EQ(when.type, 'T');
    ASSERT_FALSE(when.notes.empty());
    EXPECT_NE(when.notes[0].find("mixes numbers (line 3: \"2019\") with dates or times (line 2: \"00:13\")"),
              std::string::npos)
        << when.notes[0];
}

/* The fixed-width columns as "NAME START-END" words. */
std::string Spans(const infer::InferResult &r) {
    std::string out;
    for (const infer::InferColumn &c : r.columns)
        out +=
            (out.empty() ? "" : " ") + c.name + " " + std::to_string(c.start) + "-" + std::to_string(c.end);
    return out;
}

/* A listing as ls -l prints it by default: single blanks between the
 * columns, one owner on every line before the groups, a date as a month,
 * a day and a time or a year, and a short name among the first records
 * (a record of an odd shape right under the total line). */
TEST_F(InferEvidence, AListingOfOneOwner) {
    infer::InferResult r =
        Infer("total 358976\n"
              "lrwxrwxrwx 1 root root         28 Feb 17  2023 FileCheck-14 -> ../lib/FileCheck\n"
              "lrwxrwxrwx 1 root root          1 Aug 18  2021 X11 -> .\n"
              "-rwxr-xr-x 1 root root      68496 Sep 20  2022 [\n"
              "-rwxr-xr-x 1 root root       3472 May 26  2022 activate-global-python-argcomplete\n"
              "-rwsr-xr-x 1 root root      72000 Mar  3 12:01 chfn\n"
              "-rwxr-sr-x 1 root shadow    31312 Nov 14  2023 chage\n"
              "-rwxr-xr-x 1 root root      14439 May 17  2024 add-apt-repository\n"
              "-rwxr-sr-x 1 root _ssh     293304 Apr  5 08:15 ssh-agent\n");
    EXPECT_EQ(r.headerLines, 1u) << "the total line is a heading";
    EXPECT_EQ(Spans(r), "F1 1-11 F2 12-13 F3 14-18 F4 19-24 F5 25-34 F6 35-37 F7 38-40 F8 41-47 F9 48-81");
    ASSERT_EQ(r.columns.size(), 9u);
    /* One owner on every line: two columns, and the layout says it is unsure. */
    ASSERT_EQ(r.columns[3].notes.size(), 1u);
    EXPECT_NE(r.columns[3].notes[0].find("holds \"root\" on every line"), std::string::npos)
        << r.columns[3].notes[0];
    EXPECT_TRUE(r.columns[2].notes.empty());
    EXPECT_TRUE(r.columns[1].notes.empty()) << "a link count a blank after the modes is no flag of theirs";
}

/* Twelve records of a station, a year and a month (or a whole date when
 * `day`), an element and a value, the first four without blanks. */
std::string StationMonths(bool day) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "USW000%d%02d%s%s  %3d\n", 1949 + i / 6, i % 6 + 4, day ? "12" : "",
                      i % 3 ? "TMAX" : "PRCP", 100 + i * 7);
        text += line;
    }
    return text;
}

TEST_F(InferEvidence, FixedColumnsWithoutABlankBetween) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string columns;
    };
    const Case cases[] = {
        /* Records of a fixed length: a number, then a name at once. */
        {"digits then letters on every line",
         "00660861AGNEW     CARLOW\n04358072BYRNE     DUBLIN\n04418761AHERN     CORK\n"
         "08311181O'NEILL   KERRY\n",
         "F1 1-8 F2 9-18 F3 19-24"},
        /* A flag right after some values, where the flags line up. */
        {"a value followed by a one-character flag",
         "STATION   TEMP  RAIN\nALPHA     12.5  3.1\nBETA       8.4* 2.0\nGAMMA     10.0  4.4*\n"
         "DELTA      9.9  0.0\n",
         "STATION 1-5 TEMP 6-14 TEMP_flag 15-16 RAIN 17-19 RAIN_flag 20-20"},
        /* An element code of four letters, and a value that reaches it
         * when it is missing (-9999). */
        {"a code before a number that sometimes reaches it",
         "TMAX  106  0\nTMIN   61  0\nPRCP-9999   \nTMAX  111  0\nSNOW    0  0\n", "F1 1-4 F2 5-11 F3 12-12"},
        /* A year and a month written together among them: two fields;
         * a whole date YYYYMMDD stays one. */
        {"a year and a month within a record", StationMonths(false),
         "F1 1-6 F2 7-10 F3 11-12 F4 13-18 F5 19-21"},
        {"a date within a record", StationMonths(true), "F1 1-14 F2 15-20 F3 21-23"},
        /* First names of four letters and a surname: one field still. */
        {"words a blank apart", "John Smith  WA\nMary Jones  CA\nEvan Nolan  IL\n", "F1 1-12 F2 13-14"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        ASSERT_FALSE(r.delimited);
        EXPECT_EQ(Spans(r), c.columns);
    }
}

TEST_F(InferEvidence, AMostlyEmptyLastColumnIsAColumn) {
    /* Two notes among six records, both where the names row puts NOTE. */
    infer::InferResult r = Infer("CODE  AMOUNT  NOTE\nA001   12.50\nA002    7.25  late\nA003   30.00\n"
                                 "A004    1.00\nA005    4.75\nA006   19.00  paid twice\n");
    EXPECT_EQ(r.headerRowLine, 1u);
    EXPECT_EQ(Spans(r), "CODE 1-4 AMOUNT 5-14 NOTE 15-24");
    ASSERT_EQ(r.columns.size(), 3u);
    EXPECT_EQ(r.columns[1].type, 'N');
    /* Texts past the gap that begin at different positions: no column. */
    r = Infer("A001   12.50\nA002    7.25  late\nA003   30.00\nA004    1.00   paid twice\n");
    EXPECT_EQ(r.columns.size(), 2u) << Spans(r);
}

/* The column lines of the layout, as written, after the quote it names. */
std::string ColumnLines(const infer::InferResult &r) {
    std::string out = r.quote != 0 ? "QUOTE '" + std::string(1, r.quote) + "'\n" : "";
    for (const infer::InferColumn &c : r.columns) {
        out += c.name + ": UNTIL '" +
               (c.rest                ? ""
                : c.delimiter.empty() ? std::string(1, r.delimiter)
                                      : c.delimiter) +
               "'\n";
    }
    return out;
}

TEST_F(InferEvidence, DelimitedColumns) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string columns;
    };
    const Case cases[] = {
        /* Most lines end with the delimiter: the last column is mostly
         * empty, not absent. */
        {"a mostly empty last column", "a,1,\nb,2,\nc,3,\nd,4,\ne,5,x\nf,6,\n",
         "F1: UNTIL ','\nF2: UNTIL ','\nF3: UNTIL ''\n"},
        {"every column any line has", "a;1\nb;2\nc;3\nd;4\ne;5;x\nf;6\n",
         "F1: UNTIL ';'\nF2: UNTIL ';'\nF3: UNTIL ''\n"},
        /* Numbers between commas, without blanks: comma-separated values,
         * not numbers with thousands separators. */
        {"numbers between commas", "date,co2\n19580329,316.1\n19580405,317.3\n19580412,317.6\n",
         "date: UNTIL ','\nco2: UNTIL ''\n"},
        {"words between single blanks",
         "John Smith WA 418-4111\nMary Hartford CA 319-4341\nEvan Mo NY 555-0101\n",
         "F1: UNTIL ' '\nF2: UNTIL ' '\nF3: UNTIL ' '\nF4: UNTIL ''\n"},
        {"a line that closes every field", "a|1|\nb|2|\nc|3|\n", "F1: UNTIL '|'\nF2: UNTIL '|'\n"},
        /* Colons between the fields of an account list (a blank inside
         * a field, but no runs of them). */
        {"colon-separated accounts",
         "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
         "gnats:x:41:41:Gnats Bug-Reporting System (admin):/var/lib/gnats:/usr/sbin/nologin\n"
         "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n",
         "F1: UNTIL ':'\nF2: UNTIL ':'\nF3: UNTIL ':'\nF4: UNTIL ':'\nF5: UNTIL ':'\nF6: UNTIL ':'\nF7: "
         "UNTIL ''\n"},
        /* Fields that begin with a quote make the layout quoted; the
         * delimiters inside quotes are text, not columns. */
        {"fields quoted on every line", "~01~^~g~^7\n~02~^~mg~^12\n~03~^~kg~^9\n",
         "QUOTE '~'\nF1: UNTIL '^'\nF2: UNTIL '^'\nF3: UNTIL ''\n"},
        {"some fields quoted",
         "13101,\"100\",\"TOKYO\",0\r\n13102,\"101\",\"OSAKA\",1\r\n13103,\"102\",\"KYOTO\",0\r\n",
         "QUOTE '\"'\nF1: UNTIL ','\nF2: UNTIL ','\nF3: UNTIL ','\nF4: UNTIL ''\n"},
        {"delimiters inside quotes on some lines",
         "1,\"Smith, John\",7\n2,Brown,8\n3,\"Lee, \"\"Al\"\"\",9\n4,Ward,5\n",
         "QUOTE '\"'\nF1: UNTIL ','\nF2: UNTIL ','\nF3: UNTIL ''\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        ASSERT_TRUE(r.delimited);
        EXPECT_EQ(ColumnLines(r), c.columns);
    }
}

/* Detail lines: a number, a region, an amount, a code; the number left
 * out on line `without`, the region on line `noRegion` (0-based). */
std::string Details(int count, int without = -1, int noRegion = -1) {
    static const char *kRegions[] = {"EAST", "WEST", "NORTH"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        char line[64];
        std::string number = i == without ? "" : std::to_string(1001 + i);
        std::snprintf(line, sizeof line, "%4s  %-6s %7.2f  %c\n", number.c_str(),
                      i == noRegion ? "" : kRegions[i % 3], 1.25 * (i + 1), 'A' + i);
        text += line;
    }
    return text;
}

/* Twenty records of four fields; every fifth lacks the last one. */
std::string ShortDelimitedLines() {
    std::string text = "Id;Name;City;Note\n";
    for (int i = 1; i <= 20; ++i) {
        std::string n = std::to_string(i);
        text += n + ";name" + n + ";city" + n + (i % 5 == 0 ? "" : ";note" + n) + "\n";
    }
    return text;
}

TEST_F(InferEvidence, ASelectionOnlyWhenItKeepsExactlyTheDetailLines) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string formula;
        bool active;
        const char *note;
    };
    const Case cases[] = {
        {"totals under the details",
         Details(5) + "                22.75 *\n" + Details(5) + "                13.50 *\n",
         "SELECT @IsNumber(F1)", true, "keeps exactly the 10 line(s)"},
        {"a label with a total",
         "   LM050            3\n   LM051          114\n   LM052            3\n   LM060            6\n"
         "Total Students:    126\n",
         "SELECT !@Ends(F1; \":\")", true, "keeps exactly the 4 line(s)"},
        /* The number and the region are empty on a detail line too:
         * either test would drop it. */
        {"a test that drops a detail line", Details(9, 4, 6) + "                22.75 *\n",
         "SELECT @IsNumber(F1)", false, "not applied, since it would not keep exactly"},
        /* A line short of a delimiter gives its last value to the last
         * field, as the import reads it: the field left out is the one
         * to test, not the last. */
        {"delimited lines short of a field", ShortDelimitedLines(), "SELECT City != \"\"", true,
         "keeps exactly the 16 line(s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        EXPECT_EQ(r.formula, c.formula);
        EXPECT_EQ(r.formulaActive, c.active);
        EXPECT_NE(r.formulaNote.find(c.note), std::string::npos) << r.formulaNote;
        std::string layout = infer::WriteFormatFile(r, "data.txt");
        std::string written = std::string(c.active ? "\n" : "\n;") + c.formula + "\n";
        EXPECT_NE(layout.find(written), std::string::npos) << layout;
    }
}

/* The lines that fit no column pattern are listed by their shape too,
 * the largest class first, each with its count and its first line. */
TEST_F(InferEvidence, LinesThatFitNoColumnByShape) {
    infer::InferResult r = Infer(Details(5) + "                22.75 *\n" + Details(5) +
                                 "                13.50 *\n" + "      VOID\n" + Details(3));
    ASSERT_EQ(r.misfitCount, 3u);
    ASSERT_EQ(r.misfitClasses.size(), 2u);
    EXPECT_EQ(r.misfitClasses[0].count, 2u);
    EXPECT_EQ(r.misfitClasses[0].firstLine, 6u);
    EXPECT_EQ(r.misfitClasses[0].sample, "22.75 *");
    EXPECT_EQ(r.misfitClasses[1].count, 1u);
    EXPECT_EQ(r.misfitClasses[1].firstLine, 13u);
    EXPECT_EQ(r.misfitClasses[1].sample, "VOID");
    std::string layout = infer::WriteFormatFile(r, "data.txt");
    EXPECT_NE(layout.find("; by their shape: 2 like line 6 \"22.75 *\"; 1 like line 13 \"VOID\""),
              std::string::npos)
        << layout;
}

TEST_F(InferEvidence, EncodingFromWhatTheBytesProve) {
    struct Case {
        const char *name;
        std::string bytes, given, encoding;
        const char *evidence;
    };
    const Case cases[] = {
        /* A guess of UTF-16 at a low confidence for a few Latin letters:
         * without zero bytes no wide encoding can be. */
        {"a small ISO-8859-1 file",
         "Ma\xdf: 12 \xb0"
         "C\n",
         "", "ISO-8859-1", "no byte 0x80 to 0x9F"},
        {"valid UTF-8",
         "Stra\xc3\x9f"
         "e 12\n",
         "", "UTF-8", "valid UTF-8"},
        {"--encoding wins",
         "Ma\xdf: 12 \xb0"
         "C\n",
         "windows-1252", "windows-1252", "given with --encoding"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("enc.txt");
        std::ofstream(path, std::ios::binary) << c.bytes;
        infer::InferOptions options;
        options.encoding = c.given;
        infer::InferResult r = infer::InferFile(path, testinfer::Options(options));
        EXPECT_EQ(r.encoding, c.encoding);
        EXPECT_NE(r.encodingEvidence.find(c.evidence), std::string::npos) << r.encodingEvidence;
        std::string layout = infer::WriteFormatFile(r, "enc.txt");
        if (c.encoding != "UTF-8") {
            EXPECT_NE(infer::ImportCommand(r, "l.col", "enc.txt").find("--encoding " + c.encoding),
                      std::string::npos);
        }
    }
}

} // namespace
