/*
 * export_command_test.cpp - `tabimport export` formats, and the design
 * commands that list and remove forms and views.
 */
#include "cli_fixture.h"

/* A small database: texts with a page break and a comma, numbers, a time. */
class ExportTest : public TabimportTest {
protected:
    void ImportSample() {
        // Each value sets up a later check: the form feed inside a note, the comma in "West, Inc"
        // that CSV must quote, and the empty third field of the second row, which has no date to
        // read.
        dir.write("s.txt", "East;12.5;03/12/1998;a\fb\nWest, Inc;3;;plain\n");
        dir.write("s.col", "Region: UNTIL ';'\nAmount: UNTIL ';'\nSold: UNTIL ';'\nNote: UNTIL ''\n");
        auto r = Run({"import", "--format", "s.col", "s.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

TEST_F(ExportTest, JsonLinesCarryTypesTimesAndPageBreaks) {
    ImportSample();
    auto docs = Export();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(Item(docs[0], "Amount")["value"], 12.5);
    EXPECT_EQ(Item(docs[0], "Sold")["value"], "1998-03-12");
    EXPECT_EQ(Item(docs[0], "Note")["value"], "a\fb") << "the page break comes back as a form feed";
    EXPECT_EQ(Item(docs[1], "Sold")["type"], "text") << "an empty field is text";
    EXPECT_EQ(Item(docs[1], "Sold")["value"], "");
}

TEST_F(ExportTest, CsvHasAHeaderInFirstSeenOrderAndQuotesWhatNeedsIt) {
    ImportSample();
    auto r = Run({"export", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared, so column order, quoting and line ends are all fixed. The
    // comma and the form feed bring quotes, the numbers and dates stay bare, and the empty date
    // leaves nothing between two commas.
    EXPECT_EQ(r.out, "Region,Amount,Sold,Note\n"
                     "East,12.5,1998-03-12,\"a\fb\"\n"
                     "\"West, Inc\",3,,plain\n");
}

TEST_F(ExportTest, TableAlignsColumns) {
    ImportSample();
    auto r = Run({"export", "--table"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Widths follow the longest value: Region is padded to 9 for "West, Inc" and Sold to 10 for a
    // date such as 1998-03-12.
    EXPECT_NE(r.out.find("noteid | Region    | Amount | Sold       | Note"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(2 document(s))"), std::string::npos) << r.out;
}

TEST_F(TabimportTest, ExportOfAMissingDatabaseFails) {
    auto r = Run({"export", "--db", "nothere.db"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(LastLine(r.err).find("nothere.db"), std::string::npos) << r.err;
}

TEST_F(TabimportTest, FormsAndViewsAreListedAndRemoved) {
    // The form has a name and, after the bar, an alias. It is listed under both, and removed
    // further down by the alias alone.
    ASSERT_EQ(Run({"form", "add", "Sales Order|SO", "--field", "Amount:number", "--computed",
                   "Total=Amount * 2", "--validate", "Amount=Amount > 0"})
                  .exitCode,
              0);
    // A column is given as name, width and an optional "hidden", parted by colons.
    ASSERT_EQ(
        Run({"view", "add", "Sales", "--column", "Region:12", "--column", "Secret:4:hidden", "--default"})
            .exitCode,
        0);
    auto forms = Run({"form", "list"});
    EXPECT_EQ(forms.exitCode, 0) << forms.err;
    for (const char *expected :
         {"Sales Order|SO", "Amount", "number", "validate: Amount > 0", "Total", "computed: Amount * 2"})
        EXPECT_NE(forms.out.find(expected), std::string::npos) << expected << "\n" << forms.out;
    auto views = Run({"view", "list"});
    for (const char *expected : {"Sales (default)", "Region", "width 12", "Secret", "hidden"})
        EXPECT_NE(views.out.find(expected), std::string::npos) << expected << "\n" << views.out;

    // An unknown function in a formula is refused when the form is added, not when it is first
    // used.
    auto bad = Run({"form", "add", "Broken", "--computed", "X=@NoSuchThing(1)"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(LastLine(bad.err).find("@NoSuchThing"), std::string::npos) << bad.err;

    EXPECT_EQ(Run({"form", "remove", "SO"}).exitCode, 0);
    EXPECT_EQ(Run({"view", "remove", "Sales"}).exitCode, 0);
    // An empty list also shows that the refused form Broken left nothing behind.
    EXPECT_EQ(Run({"form", "list"}).out, "");
    EXPECT_EQ(Run({"view", "list"}).out, "");
    // The form is already gone, so removing it again must fail.
    EXPECT_EQ(Run({"form", "remove", "SO"}).exitCode, 1);
}
