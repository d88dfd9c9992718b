/*
 * record_infer_test.cpp - infer proposes records of several lines and
 * record types where the evidence is clear, and the import with the
 * layout it writes gives the right documents: an address list printed
 * three lines a record, an export of H, D and T lines; and proposes
 * neither for ordinary fixed-width data whose lines differ in values only.
 */
#include <gtest/gtest.h>

#include "cli/cli_fixture.h"
#include "cli/infer/infer_support.h"
#include "infer/infer_layout.h"

namespace {

/* Name and account; street; city and balance. */
std::string Addresses(int records) {
    const char *names[] = {"ANNA SMITH", "BOB JONES", "CARL WHITE", "DORA BLACK", "EVA GREEN", "FRED BROWN"};
    std::string text;
    for (int i = 0; i < records; ++i) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "%-12s  %04d\n  %3d  %-14s\n%-12s    %8.2f\n", names[i % 6],
                      1001 + i, 10 + i * 7, i % 2 != 0 ? "OAK AVENUE" : "MAIN ST",
                      i % 3 != 0 ? "SPRINGFIELD" : "DOVER", 100.5 + i * 13.25);
        text += buffer;
    }
    return text;
}

/* A batch header, its detail lines and a trailer, three times. */
std::string HdtExport() {
    std::string text;
    const int details[] = {4, 2, 3};
    for (int b = 0; b < 3; ++b) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "H  BATCH%04d  ACME SUPPLY CO\n", 42 + b);
        text += buffer;
        for (int d = 0; d < details[b]; ++d) {
            std::snprintf(buffer, sizeof buffer, "D  %05d  %-8s  %6d\n", 300 + b * 10 + d,
                          d % 2 != 0 ? "BOLT" : "WASHER", 12 + d * 5);
            text += buffer;
        }
        std::snprintf(buffer, sizeof buffer, "T  %d  CLOSED\n", details[b]);
        text += buffer;
    }
    return text;
}

/* An order line, then one or two indented remark lines. */
std::string Remarks() {
    std::string text;
    const char *remarks[] = {"DELIVER BY FRIDAY", "LEAVE AT GATE", "CALL FIRST"};
    for (int i = 0; i < 9; ++i) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "ORD%04d  %-10s  %5d\n", 1001 + i,
                      i % 2 != 0 ? "ACME" : "GLOBEX", 3 + i * 4);
        text += buffer;
        for (int k = 0; k < 1 + i % 2; ++k) text += std::string("      ") + remarks[(i + k) % 3] + "\n";
    }
    return text;
}

/* Fixed-width records of one shape whose values alternate line by line. */
std::string Alternating() {
    std::string text;
    for (int i = 0; i < 24; ++i) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "%-8s  %05d  %7.2f\n", i % 2 != 0 ? "WIDGET" : "GADGET",
                      1000 + i, i % 2 != 0 ? 5.5 : 1234.75);
        text += buffer;
    }
    return text;
}

} // namespace

TEST(InferRecords, ProposedOnlyWhereTheEvidenceIsClear) {
    testsupport::TempDir dir;
    const struct {
        const char *label;
        std::string text;
        uint16_t linesPerRecord;
        size_t types;
        bool continuation;
    } cases[] = {
        {"three-line address records", Addresses(8), 3, 0, false},
        {"H, D and T record types", HdtExport(), 0, 3, false},
        {"indented remark lines", Remarks(), 0, 0, true},
        {"one shape, alternating values", Alternating(), 0, 0, false},
        {"too few records to tell", Addresses(2), 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        infer::InferResult r = infer::InferFile(dir.write("data.txt", c.text), testinfer::Options());
        EXPECT_EQ(r.linesPerRecord, c.linesPerRecord);
        EXPECT_EQ(r.recordTypes.size(), c.types);
        EXPECT_EQ(r.continuation, c.continuation);
        std::string layout = infer::WriteFormatFile(r, "data.txt");
        EXPECT_EQ(layout.find("LINESPERRECORD") != std::string::npos, c.linesPerRecord != 0) << layout;
        EXPECT_EQ(layout.find("RECORDWHEN") != std::string::npos, c.types != 0) << layout;
        EXPECT_EQ(layout.find("CONTINUATION 1 ' '") != std::string::npos, c.continuation) << layout;
    }
}

/* Infers a layout for the text, imports the text with it and checks the
 * documents: their count and, for some, form ("" for the import's) and
 * fields. */
class InferRecordsImport : public TabimportTest {
protected:
    using Value = std::tuple<size_t, std::string, std::string, nlohmann::json>;
    void Check(const std::string &text, size_t documents, const std::vector<Value> &values) {
        std::string data = dir.write("data.txt", text);
        auto r = Run({"infer", data, "-o", "data.col"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string layout = testinfer::ReadFile(dir.file("data.col"));
        r = Run({"import", "--format", "data.col", data});
        ASSERT_EQ(r.exitCode, 0) << r.err << layout;
        auto docs = Export();
        ASSERT_EQ(docs.size(), documents) << layout;
        for (const auto &[index, form, field, value] : values) {
            SCOPED_TRACE(field);
            if (!form.empty()) {
                EXPECT_EQ(Item(docs[index], "Form")["value"], form) << docs[index].dump();
            }
            EXPECT_EQ(Item(docs[index], field)["value"], value) << docs[index].dump();
        }
    }
};

TEST_F(InferRecordsImport, ThreeLineAddressRecords) {
    Check(Addresses(8), 8,
          {{0, "", "Line1_1", "ANNA SMITH"},
           {0, "", "Line2_2", "MAIN ST"},
           {1, "", "Line3_1", "SPRINGFIELD"},
           {7, "", "Line1_2", 1008.0}});
}

TEST_F(InferRecordsImport, HeaderDetailAndTrailerTypes) {
    Check(HdtExport(), 15,
          {{0, "Record H", "H_1", "BATCH0042"},
           {1, "Record D", "D_2", "WASHER"},
           {2, "Record D", "D_2", "BOLT"},
           {5, "Record T", "T_1", 4.0},
           {6, "Record H", "H_2", "ACME SUPPLY CO"},
           {9, "Record T", "T_1", 2.0}});
}

TEST_F(InferRecordsImport, IndentedLinesContinueTheRecord) {
    Check(Remarks(), 9,
          {{0, "", "Line1_1", "ORD1001"},
           {0, "", "Line2_1", "DELIVER BY FRIDAY"},
           {1, "", "Line1_2", "ACME"},
           {1, "", "Line2_1", "LEAVE AT GATE"},
           {8, "", "Line1_3", 35.0}});
}
