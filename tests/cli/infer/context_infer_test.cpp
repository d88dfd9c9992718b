/*
 * context_infer_test.cpp - infer proposes page context fields: the charge
 * report's page number (a header line that varies from page to page) and
 * "REGION:" lines between groups of detail lines; the proposed layouts
 * import with the values on every document; label lines that are the
 * data itself and files without pages propose none.
 */
#include <gtest/gtest.h>

#include "cli/infer/infer_layout.h"
#include "tests/cli/infer/infer_support.h"
#include "tests/cli/cli_fixture.h"

namespace {

const std::string kData = std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/data/";

/* Three regions of detail lines, without pages. */
const char kGrouped[] = "REGION: EAST\n"
                        "1001   12.50  ALPHA\n"
                        "1002    7.25  BETA\n"
                        "REGION: WEST\n"
                        "1003  100.00  GAMMA\n"
                        "1004    3.00  DELTA\n"
                        "1005    4.00  EPSILON\n"
                        "REGION: NORTH\n"
                        "1006    5.00  ZETA\n"
                        "1007    6.00  ETA\n";

} // namespace

TEST(InferContext, ChargeReportPageNumberIsAPageHeaderField) {
    infer::InferResult r =
        infer::InferFile(kData + "gnucobol__sample_charge_report.txt", testinfer::Options());
    ASSERT_EQ(r.context.size(), 1u);
    const infer::InferColumn &page = r.context[0];
    EXPECT_EQ(page.name, "PAGE");
    EXPECT_EQ(page.pageHeader, 1u);
    EXPECT_EQ(page.start, 95u);
    EXPECT_EQ(page.end, 99u);
    EXPECT_EQ(page.type, 'N');
    std::string layout = infer::WriteFormatFile(r, "charges.txt");
    EXPECT_NE(layout.find("\nPAGE: START 95 END 99 TYPE N PAGEHEADER 1\n"), std::string::npos) << layout;
    EXPECT_LT(layout.find("PAGEHEADER"), layout.find("CUST_NO:")) << "context fields come first";
}

TEST(InferContext, LabelLinesBetweenGroupsAreGroupHeadings) {
    testsupport::TempDir dir;
    std::string path = dir.write("grouped.txt", kGrouped);
    infer::InferResult r = infer::InferFile(path, testinfer::Options());
    ASSERT_EQ(r.context.size(), 1u);
    EXPECT_EQ(r.context[0].name, "REGION");
    EXPECT_EQ(r.context[0].heading, "REGION:");
    EXPECT_EQ(r.context[0].headingPosition, 1u);
    EXPECT_EQ(r.context[0].start, 8u);
    EXPECT_EQ(r.headingLines, 3u);
    EXPECT_EQ(r.misfitCount, 0u) << "heading lines are no misfits";
    EXPECT_EQ(r.dataLines, 7u);
    ASSERT_EQ(r.columns.size(), 3u) << "the columns come from the detail lines alone";
    EXPECT_EQ(r.columns[0].type, 'N');

    /* Label lines that are the data: every line, no groups. */
    std::string pairs = dir.write("pairs.txt", "NAME: Ann\nCITY: Rome\nNAME: Bob\nCITY: Oslo\n");
    EXPECT_TRUE(infer::InferFile(pairs, testinfer::Options()).context.empty());
    /* A file without pages has no header line that could vary. */
    EXPECT_TRUE(infer::InferFile(kData + "readr__fwf-sample.txt", testinfer::Options()).context.empty());
}

TEST_F(TabimportTest, InferredContextFieldsImport) {
    dir.write("grouped.txt", kGrouped);
    auto r = Run({"infer", "grouped.txt", "-o", "grouped.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("grouped.txt: 3 column(s), 1 page context field(s); import with:"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(Run({"check", "grouped.col"}).exitCode, 0);
    r = Run({"import", "--format", "grouped.col", "grouped.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("3 group heading"), std::string::npos) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 7u);
    const char *regions[] = {"EAST", "EAST", "WEST", "WEST", "WEST", "NORTH", "NORTH"};
    for (size_t i = 0; i < docs.size(); i++) EXPECT_EQ(Item(docs[i], "REGION")["value"], regions[i]) << i;

    r = Run({"infer", std::string(kData) + "gnucobol__sample_charge_report.txt", "-o", "charges.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"import", "--db", "charges.db", "--format", "charges.col", "--quiet",
             std::string(kData) + "gnucobol__sample_charge_report.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    docs = Export({"--db", "charges.db"});
    ASSERT_EQ(docs.size(), 55u) << "55 detail and 7 total lines: the selection keeps the detail lines";
    EXPECT_EQ(Item(docs[0], "PAGE")["value"], 1);
    EXPECT_EQ(Item(docs[54], "PAGE")["value"], 2);
}
