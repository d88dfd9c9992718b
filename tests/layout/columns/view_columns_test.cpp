/*
 * view_columns_test.cpp - the column layout built from a view's columns,
 * and the layout's append and release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "hostapi/platform.h"
#include "layout/column_layout.h"
#include "layout/view_columns.h"
#include "support/module_host.h"

using namespace testsupport;

namespace {

// Feeds small tables of view columns to BuildViewColumnLayout and compares the linked list it
// returns, field by field, with the positions, widths and names expected. A second suite makes one
// chosen allocation fail and checks that both outputs are cleared and no block stays held. The
// last tests work on the layout itself: appending to a list and releasing the module's own layout.
// Memory is judged against a mark taken before the call under test, so setup done earlier does not
// count. The suites share the host's fault settings or the module state, which the fixtures clear
// or reset around tests.
struct ExpectedColumn {
    uint16_t start, end, width;
    std::string name;
    uint16_t nameLength;
};

// An empty expected list means that the build succeeds with a count of 0 and a null head.
struct ViewCase {
    const char *title;
    std::vector<ViewColumnSpec> columns;
    std::vector<ExpectedColumn> expected;
};

// Faults are cleared and the module reset on both sides of a test, so a case that stops at an
// ASSERT leaves nothing for the next one.
class ViewColumnsTest : public ::testing::TestWithParam<ViewCase> {
protected:
    void SetUp() override {
        HostFaultClear();
        ResetModule();
    }
    void TearDown() override {
        HostFaultClear();
        ResetModule();
    }
};

// Widths are given in eighths of a position and rounded up, and each range starts one past the
// previous end: 81 gives 11 positions (1 to 11), 7 gives 1 (12 to 12), 16 gives 2 (13 to 14).
// Width 0 gives end 0 for start 1, so the next column starts at 1 again. The optional fourth value
// is a recorded name length, which can shorten a name but not extend it: 3 cuts "ABCDEF" to "ABC",
// while 5 leaves "AB" with length 2.
std::vector<ViewCase> ViewCases() {
    return {
        {"no columns", {}, {}},
        {"every column flagged",
         {{"A", 80, VCD_FLAG_HIDDEN}, {"B", 80, VCD_FLAG_RESPONSE}, {"C", 8, 0x30}},
         {}},
        {"flagged column between two imported ones",
         {{"A", 80, 0}, {"B", 40, VCD_FLAG_RESPONSE}, {"C", 24, 0}},
         {{1, 10, 10, "A", 1}, {11, 13, 3, "C", 1}}},
        {"widths rounded up to whole positions",
         {{"W81", 81, 0}, {"W7", 7, 0}, {"W16", 16, 0}},
         {{1, 11, 11, "W81", 3}, {12, 12, 1, "W7", 2}, {13, 14, 2, "W16", 3}}},
        {"display width 0 takes no positions",
         {{"Z", 0, 0}, {"N", 8, 0}},
         {{1, 0, 0, "Z", 1}, {1, 1, 1, "N", 1}}},
        {"no item name gives an empty name", {{nullptr, 16, 0}}, {{1, 2, 2, "", 0}}},
        {"other flag bits import the column", {{"F", 8, 0x01 | 0x40 | 0x80}}, {{1, 1, 1, "F", 1}}},
        {"a name cut to its recorded length", {{"ABCDEF", 8, 0, 3}}, {{1, 1, 1, "ABC", 3}}},
        {"a name shorter than its recorded length", {{"AB", 8, 0, 5}}, {{1, 1, 1, "AB", 2}}},
        {"a recorded length without a name", {{nullptr, 8, 0, 4}}, {{1, 1, 1, "", 0}}},
    };
}

TEST_P(ViewColumnsTest, BuildsSideBySideRanges) {
    const ViewCase &c = GetParam();
    ViewColumnArray view(c.columns);
    ImportContext context;
    view.InstallIn(context);
    uint64_t mark = HostMemMark();

    // Both outputs start with junk values, so the cases without imported columns pass only if the
    // builder itself writes null and 0.
    ColumnDef *head = reinterpret_cast<ColumnDef *>(1);
    uint16_t count = 99;
    ASSERT_EQ(BuildViewColumnLayout(context.get(), &head, &count), 0);
    ASSERT_EQ(count, c.expected.size());

    const ColumnDef *def = head;
    const ColumnDef *prev = nullptr;
    for (const ExpectedColumn &e : c.expected) {
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->kind, COLUMN_RANGE);
        EXPECT_EQ(def->start, e.start);
        EXPECT_EQ(def->end, e.end);
        EXPECT_EQ(def->width, e.width);
        EXPECT_EQ(def->dataType, DT_AUTO);
        EXPECT_EQ(def->flags, 0u);
        EXPECT_EQ(def->delimiter, nullptr);
        EXPECT_EQ(def->delimiterLength, 0);
        // A column without an item name still gets a name block holding an empty string, so null
        // is wrong here even when the length is 0.
        ASSERT_NE(def->name, nullptr);
        EXPECT_EQ(std::string(def->name), e.name);
        EXPECT_EQ(def->nameLength, e.nameLength);
        EXPECT_EQ(def->prev, prev);
        prev = def;
        def = def->next;
    }
    EXPECT_EQ(def, nullptr);
    if (c.expected.empty()) {
        EXPECT_EQ(head, nullptr);
    }
    /* The descriptor array was unlocked exactly once. */
    EXPECT_EQ(MemUnlock(view.handle()), ERR_NOT_LOCKED);

    // The list was returned to the test and not installed in the module, so the test has to free
    // it before checking for held blocks.
    FreeColumnDefList(head);
    EXPECT_EQ(HeldBlocksSince(mark), "");
}

// Test names may hold only letters, digits and underscores, so every other character of the title
// becomes an underscore. Titles must still differ from each other after that.
INSTANTIATE_TEST_SUITE_P(Cases, ViewColumnsTest, ::testing::ValuesIn(ViewCases()), [](const auto &testInfo) {
    std::string n = testInfo.param.title;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

/* Allocations alternate: a definition, then its name. The third imported
 * column's definition is the 5th allocation, its name the 6th. */
class ViewColumnsFailureTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void TearDown() override { HostFaultClear(); }
};

// The hidden column allocates nothing, so A uses allocations 1 and 2, B uses 3 and 4, and C uses 5
// and 6.
TEST_P(ViewColumnsFailureTest, FailedAllocationLeavesNothing) {
    ViewColumnArray view({{"A", 8, 0}, {"H", 8, VCD_FLAG_HIDDEN}, {"B", 8, 0}, {"C", 8, 0}, {"D", 8, 0}});
    ImportContext context;
    view.InstallIn(context);
    uint64_t mark = HostMemMark();
    // Set only after the view and context are installed, so that the count starts with the
    // builder's own allocations.
    HostFaultSet("MemAllocBlock", GetParam(), ERR_MEMORY, 0);
    ColumnDef *head = nullptr;
    uint16_t count = 7;
    EXPECT_EQ(BuildViewColumnLayout(context.get(), &head, &count), ERR_MEMORY);
    HostFaultClear();
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HeldBlocksSince(mark), "");
    EXPECT_EQ(MemUnlock(view.handle()), ERR_NOT_LOCKED);
}

// Failure 1 strikes before anything is built, 5 when two finished columns must be freed, and 6
// when the third definition exists but has no name yet.
INSTANTIATE_TEST_SUITE_P(AtEachAllocationOfTheThirdColumn, ViewColumnsFailureTest,
                         ::testing::Values(1u, 5u, 6u));

/* ---- The layout itself ------------------------------------------------ */

class ColumnLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ResetModule(); }
    void TearDown() override { ResetModule(); }
};

// The definitions live on the stack, so this list may only be linked and inspected, never passed
// to a function that frees it.
TEST_F(ColumnLayoutTest, AppendLinksBothWaysInOrder) {
    ColumnDef a{}, b{}, c{};
    ColumnDef *head = nullptr, *last = nullptr;
    uint16_t count = 0;
    AppendColumnDef(&head, &last, &count, &a);
    AppendColumnDef(&head, &last, &count, &b);
    AppendColumnDef(&head, &last, &count, &c);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(last, &c);
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(c.prev, &b);
    EXPECT_EQ(c.next, nullptr);
}

TEST_F(ColumnLayoutTest, ReleaseFreesDefinitionsTextsAndFormula) {
    uint64_t mark = HostMemMark();
    AppendRange(1, 5, "First");
    AppendUntil(";", "Second");
    AppendWidth(3, nullptr);
    ASSERT_EQ(columnLayout.count, 3);
    ASSERT_EQ(MemAllocHandle(0x5D01, 40, &importJob.formula), 0);
    // Shows that the mark does see these blocks, which gives the empty report after the release
    // its meaning.
    EXPECT_NE(HeldBlocksSince(mark), "");

    ReleaseModuleLayout();
    EXPECT_EQ(columnLayout.head, nullptr);
    EXPECT_EQ(columnLayout.count, 0);
    EXPECT_EQ(importJob.formula, 0u);
    EXPECT_EQ(HeldBlocksSince(mark), "");

    /* Releasing the empty layout again changes nothing. */
    ReleaseModuleLayout();
    EXPECT_EQ(columnLayout.head, nullptr);
    EXPECT_EQ(columnLayout.count, 0);
}

} // namespace
