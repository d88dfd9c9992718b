/*
 * footer_infer_test.cpp - infer proposes a group footer field where the
 * evidence is clear: the charge report's total lines, each right after a
 * customer's last item and ending in "*" at one position; and not where
 * the lines that fit no column come elsewhere, or the mark is on detail
 * lines too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli/cli_fixture.h"
#include "cli/infer/infer_support.h"
#include "infer/infer_layout.h"

namespace {

const std::string kData = std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/data/";

/* Detail lines in groups of different sizes (the same size every time
 * would make pages of them), each group closed by a total line. */
std::string Groups(const std::string &closing, bool markOnDetail) {
    std::string text;
    const int sizes[] = {3, 5, 2, 4, 6};
    for (int g = 1; g <= 5; ++g) {
        for (int i = 1; i <= sizes[g - 1]; ++i) {
            std::string line = "  " + std::to_string(1000 + g * 10 + i) + "   ITEM" + std::to_string(i) +
                               "      " + std::to_string(g * i) + ".25";
            /* The total's mark is at position 31. */
            if (markOnDetail && i == 2) line += std::string(30 - line.size(), ' ') + "*";
            text += line + "\n";
        }
        text += closing + "\n\n";
    }
    return text;
}

/* The same groups, the values right-aligned at 36, each closed by a
 * total line that names itself: the label for group g at position 18,
 * then group g's total right-aligned at 42, past the detail lines. */
std::string LabelledGroups(const std::function<std::string(int)> &label,
                           const std::function<std::string(int)> &value) {
    std::string text;
    const int sizes[] = {3, 5, 2, 4, 6};
    for (int g = 1; g <= 5; ++g) {
        for (int i = 1; i <= sizes[g - 1]; ++i) {
            std::string line = "  " + std::to_string(1000 + g * 10 + i) + "   ITEM" + std::to_string(i);
            std::string amount = std::to_string(g * i) + ".25";
            text += line + std::string(36 - line.size() - amount.size(), ' ') + amount + "\n";
        }
        std::string total = std::string(17, ' ') + label(g);
        text += total + std::string(42 - total.size() - value(g).size(), ' ') + value(g) + "\n\n";
    }
    return text;
}

std::string Number(int g) { return std::to_string(g) + "8.75"; }
std::string Amount(int g) { return "$1,0" + std::to_string(g) + "8.75"; }

} // namespace

TEST(InferFooter, LabelledTotalsAreAGroupFooter) {
    testsupport::TempDir dir;
    const struct {
        const char *name;
        std::string text;
        std::string footer; /* empty: no footer */
        char type;
    } cases[] = {
        {"one label", LabelledGroups([](int) { return "GROUP TOTAL"; }, Number), "GROUP TOTAL", 'N'},
        {"amounts", LabelledGroups([](int) { return "GROUP TOTAL"; }, Amount), "GROUP TOTAL", 'T'},
        /* The label's leading words that every total shares. */
        {"labels naming their group",
         LabelledGroups([](int g) { return "TOTAL G" + std::to_string(g); }, Number), "TOTAL", 'N'},
        {"labels sharing no leading word",
         LabelledGroups([](int g) { return std::string(g % 2 ? "ODD" : "EVEN") + " TOTAL"; }, Number), "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = infer::InferFile(dir.write("groups.txt", c.text), testinfer::Options());
        if (c.footer.empty()) {
            EXPECT_TRUE(r.footers.empty());
            continue;
        }
        ASSERT_EQ(r.footers.size(), 1u);
        EXPECT_EQ(r.footers[0].footer, c.footer);
        EXPECT_EQ(r.footers[0].footerPosition, 18u);
        EXPECT_EQ(r.footers[0].type, c.type);
        EXPECT_EQ(r.footers[0].end, 42u);
        bool converted = false;
        for (const std::string &field : r.conversions)
            converted |= field.rfind("FIELD " + r.footers[0].name, 0) == 0;
        EXPECT_EQ(converted, c.type == 'T');
    }
}

TEST_F(TabimportTest, InferredLabelledTotalsImportAsNumbersOnEveryItem) {
    std::string data = dir.write("groups.txt", LabelledGroups([](int) { return "GROUP TOTAL"; }, Amount));
    auto r = Run({"infer", data, "-o", "groups.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"import", "--format", "groups.col", data});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("5 group footer"), std::string::npos) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 20u);
    /* The first group's three items carry its total, the last six theirs. */
    for (size_t d : {0, 1, 2}) EXPECT_EQ(Item(docs[d], "TOTAL_F4")["value"], 1018.75) << docs[d].dump();
    for (size_t d : {14, 19}) EXPECT_EQ(Item(docs[d], "TOTAL_F4")["value"], 1058.75) << docs[d].dump();
    EXPECT_EQ(Item(docs[0], "TOTAL_F4")["type"], "number");
}

TEST(InferFooter, ChargeReportTotalsAreAGroupFooter) {
    infer::InferResult r =
        infer::InferFile(kData + "gnucobol__sample_charge_report.txt", testinfer::Options());
    ASSERT_EQ(r.footers.size(), 1u);
    const infer::InferColumn &total = r.footers[0];
    EXPECT_EQ(total.name, "TOTAL_CHARGE");
    EXPECT_EQ(total.footer, "*");
    EXPECT_EQ(total.footerPosition, 101u);
    EXPECT_EQ(total.start, 93u);
    EXPECT_EQ(total.end, 99u);
    std::string layout = infer::WriteFormatFile(r, "charges.txt");
    EXPECT_NE(layout.find("\nTOTAL_CHARGE: START 93 END 99 TYPE T GROUPFOOTER 101 '*'\n"), std::string::npos)
        << layout;
}

TEST(InferFooter, NoFooterWithoutClearEvidence) {
    testsupport::TempDir dir;
    const struct {
        const char *label;
        std::string text;
        size_t footers;
    } cases[] = {
        {"totals after each group", Groups("                        18.75 *", false), 1},
        {"the mark on detail lines too", Groups("                        18.75 *", true), 0},
        {"totals of more than one word", Groups("          TOTAL         18.75 *", false), 0},
        {"a total line after a blank line", Groups("\n                        18.75 *", false), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.write("groups.txt", c.text);
        infer::InferResult r = infer::InferFile(path, testinfer::Options());
        EXPECT_EQ(r.footers.size(), c.footers);
    }
}

TEST_F(TabimportTest, InferredGroupFooterImportsTheTotalOnEveryItem) {
    auto r = Run({"infer", kData + "gnucobol__sample_charge_report.txt", "-o", "charges.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 page context field(s), 1 group footer field(s)"), std::string::npos) << r.err;
    r = Run({"import", "--format", "charges.col", kData + "gnucobol__sample_charge_report.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("7 group footer"), std::string::npos) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 55u);
    EXPECT_EQ(Item(docs[0], "TOTAL_CHARGE")["value"], "$43.91");
    EXPECT_EQ(Item(docs[54], "TOTAL_CHARGE")["value"], "$723.30");
}
