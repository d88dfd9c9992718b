/*
 * design_test.cpp - forms and views: defining, refusing, listing, the
 * form table and name lists, the view column descriptors, removal.
 */
#include "host/host_records.h"
#include "store_fixture.h"

namespace storetest {
namespace {

// Shared by two definitions below: with a count of 2 both fields are used, with a count of 1 only
// Region.
const FormFieldDef kOrderFields[] = {
    {"Region", ITEM_TEXT, FORM_FIELD_EDITABLE, "\"East\"", nullptr, nullptr},
    {"Qty", ITEM_NUMBER, FORM_FIELD_EDITABLE, nullptr, nullptr, "Qty > 0"},
};

// A form's names are separated by '|', and each of them finds the form without regard to case. No
// two forms may share a name, and an empty name between two bars is refused.
TEST_F(StoreTest, FormsAreDefinedListedAndNamedByAnyName) {
    ASSERT_EQ(DbFormDefine(db_, "Sales Order|SO", kOrderFields, 2, 0), 0);
    ASSERT_EQ(DbFormDefine(db_, "Memo", nullptr, 0, 0), 0);
    // Letter is a new name, but the alias clashes with SO of the first form, so the whole
    // definition is refused.
    EXPECT_EQ(DbFormDefine(db_, "Letter|so", nullptr, 0, 0), ERR_DESIGN_EXISTS);
    EXPECT_EQ(DbFormDefine(db_, "A||B", nullptr, 0, 0), ERR_DESIGN_INVALID);
    // From here on the answers come from what was stored in the file, not from what the handle
    // remembered.
    Reopen();
    uint32_t byAlias = 0, byName = 0;
    ASSERT_EQ(DbFormContext(db_, "so", &byAlias), 0);
    ASSERT_EQ(DbFormContext(db_, "SALES ORDER", &byName), 0);
    EXPECT_EQ(byAlias, byName);
    EXPECT_EQ(DbFormContext(db_, "Invoice", &byName), ERR_FORM_NOT_FOUND);
    const char *names = nullptr;
    uint16_t fieldCount = 0;
    uint32_t context = 0;
    ASSERT_EQ(DbFormAt(db_, 0, &context, &names, &fieldCount), 0);
    EXPECT_STREQ(names, "Sales Order|SO");
    EXPECT_EQ(fieldCount, 2);
    EXPECT_EQ(context, byAlias);
    FormFieldDef field{};
    ASSERT_EQ(DbFormField(db_, context, 1, &field), 0);
    EXPECT_STREQ(field.name, "Qty");
    EXPECT_EQ(field.type, ITEM_NUMBER);
    EXPECT_STREQ(field.validationFormula, "Qty > 0");
    EXPECT_EQ(field.valueFormula, nullptr);

    /* Redefining replaces the fields and keeps the form's place. */
    ASSERT_EQ(DbFormDefine(db_, "Sales Order|SO|Order", kOrderFields, 1, 1), 0);
    // The last argument of 1 allowed the form to be replaced. It is still at index 0, ahead of
    // Memo, now with one field and a third name.
    ASSERT_EQ(DbFormAt(db_, 0, &context, &names, &fieldCount), 0);
    EXPECT_STREQ(names, "Sales Order|SO|Order");
    EXPECT_EQ(fieldCount, 1);
    // Two forms fill indexes 0 and 1, so index 2 is the first past the end; a caller listing forms
    // stops on this status. Results that are not wanted may be null.
    EXPECT_EQ(DbFormAt(db_, 2, nullptr, nullptr, nullptr), ERR_FORM_NOT_FOUND);

    ASSERT_EQ(DbFormRemove(db_, "order"), 0);
    EXPECT_EQ(DbFormRemove(db_, "order"), ERR_FORM_NOT_FOUND);
    // Removal closes the gap, and Memo moves from index 1 to 0.
    ASSERT_EQ(DbFormAt(db_, 0, nullptr, &names, nullptr), 0);
    EXPECT_STREQ(names, "Memo");
}

TEST_F(StoreTest, FormWithAFormulaThatDoesNotCompileIsRefused) {
    const FormFieldDef bad[] = {
        {"Total", ITEM_NUMBER, FORM_FIELD_COMPUTED, "Qty * (2", nullptr, nullptr},
    };
    Status s = DbFormDefine(db_, "Broken", bad, 1, 0);
    EXPECT_NE(s, 0);
    // Only the high byte is checked, so whichever status of that group the formula compiler
    // reports will pass.
    EXPECT_EQ(s >> 8, 0x05) << std::hex << s;
    EXPECT_EQ(DbFormAt(db_, 0, nullptr, nullptr, nullptr), ERR_FORM_NOT_FOUND);
    // A computed field has nothing to take its value from without a formula, so the definition
    // itself is invalid, whatever the formula compiler would say.
    const FormFieldDef computedWithoutFormula[] = {
        {"Total", 0, FORM_FIELD_COMPUTED, nullptr, nullptr, nullptr}};
    EXPECT_EQ(DbFormDefine(db_, "Broken", computedWithoutFormula, 1, 0), ERR_DESIGN_INVALID);
}

TEST_F(StoreTest, FormTablesCutLongNamesAtCharacterBoundaries) {
    /* 40 two-byte characters: 80 bytes, more than a 66-byte entry holds. */
    std::string longName;
    for (int i = 0; i < 40; i++) longName += "\xc3\xa9";
    std::string aliases = longName;
    for (int i = 0; i < 3; i++) aliases += "|" + longName + std::to_string(i);
    ASSERT_EQ(DbFormDefine(db_, "Memo|M", nullptr, 0, 0), 0);
    ASSERT_EQ(DbFormDefine(db_, aliases.c_str(), nullptr, 0, 0), 0);
    MemHandle table = 0, lists = 0;
    uint16_t count = 0;
    ASSERT_EQ(DbFormTables(db_, &table, &lists, &count), 0);
    ASSERT_EQ(count, 2);
    auto *t = static_cast<const char *>(MemLock(table));
    auto *l = static_cast<const char *>(MemLock(lists));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(t, "Memo");
    EXPECT_STREQ(l, "Memo|M");
    // Entries have a fixed size, so the second form starts one entry further on. 65 bytes would
    // fit beside the terminating zero, but the 65th is the first half of a character, which leaves
    // 64 bytes or 32 characters.
    std::string entry(t + FORM_TABLE_ENTRY_SIZE);
    EXPECT_EQ(entry, longName.substr(0, 64));
    std::string list(l + FORM_NAME_LIST_ENTRY_SIZE);
    EXPECT_LE(list.size(), size_t{FORM_NAME_LIST_ENTRY_SIZE - 1});
    EXPECT_EQ(aliases.compare(0, list.size(), list), 0);
    // The first byte left out must not be a UTF-8 continuation byte (binary 10xxxxxx); if it were,
    // the cut would have split a character.
    EXPECT_NE(static_cast<unsigned char>(aliases[list.size()]) & 0xC0, 0x80);
    MemUnlock(table);
    MemUnlock(lists);
    EXPECT_EQ(MemFreeHandle(table), 0);
    EXPECT_EQ(MemFreeHandle(lists), 0);
}

TEST_F(StoreTest, ViewColumnsComeAsDescriptors) {
    const ViewColumnDef columns[] = {
        {"Name", 80, 0},
        {"", 16, 0},
        {"Hidden", 40, VIEW_COLUMN_HIDDEN},
        {"Reply", 24, VIEW_COLUMN_RESPONSE},
    };
    MemHandle block = 0;
    uint16_t count = 0;
    // A null view name asks for the default view, and none has been defined yet.
    EXPECT_EQ(DbViewColumns(db_, nullptr, &block, &count), ERR_NO_DEFAULT_VIEW);
    ASSERT_EQ(DbViewDefine(db_, "Other", columns, 1, 0, 0), 0);
    ASSERT_EQ(DbViewDefine(db_, "All", columns, 4, 1, 0), 0);
    EXPECT_EQ(DbViewDefine(db_, "all", columns, 1, 0, 0), ERR_DESIGN_EXISTS);
    Reopen();
    // Taken before the descriptors are made, so that the check after the release counts the memory
    // they needed.
    uint64_t mark = HostMemMark();
    ASSERT_EQ(DbViewColumns(db_, nullptr, &block, &count), 0);
    ASSERT_EQ(count, 4);
    auto *d = static_cast<const uint8_t *>(MemLock(block));
    ASSERT_NE(d, nullptr);
    for (uint16_t i = 0; i < count; i++) {
        // The descriptors lie one after another, VCD_SIZE bytes apart. Each holds a handle to its
        // item name, which has to be locked separately from the block.
        const uint8_t *c = d + size_t{i} * VCD_SIZE;
        EXPECT_EQ(VcdFlags(c), columns[i].flags) << i;
        EXPECT_EQ(VcdDisplayWidth(c), columns[i].displayWidth) << i;
        ASSERT_EQ(VcdItemNameLength(c), std::strlen(columns[i].itemName)) << i;
        auto *name = static_cast<const char *>(MemLock(VcdItemName(c)));
        ASSERT_NE(name, nullptr);
        // The name is built from its stored length, not up to a terminating zero; the second
        // column has length 0 and gives an empty string.
        EXPECT_EQ(std::string(name, VcdItemNameLength(c)), columns[i].itemName);
        MemUnlock(VcdItemName(c));
    }
    MemUnlock(block);
    // Takes the block and its count together and frees the name handles as well: the next check
    // finds nothing still held. The block must be unlocked first.
    EXPECT_EQ(DbViewColumnsFree(block, count), 0);
    EXPECT_EQ(HostMemHeldSince(mark, nullptr, nullptr), 0u);

    ASSERT_EQ(DbViewColumns(db_, "other", &block, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(DbViewColumnsFree(block, count), 0);
    const char *name = nullptr;
    int32_t isDefault = 0;
    ASSERT_EQ(DbViewAt(db_, 1, &name, &isDefault, &count), 0);
    EXPECT_STREQ(name, "All");
    EXPECT_EQ(isDefault, 1);
    // Removing the default view does not promote the remaining one: Other still exists, yet asking
    // for the default fails again.
    ASSERT_EQ(DbViewRemove(db_, "ALL"), 0);
    EXPECT_EQ(DbViewColumns(db_, nullptr, &block, &count), ERR_NO_DEFAULT_VIEW);
    EXPECT_EQ(DbViewColumns(db_, "All", &block, &count), ERR_VIEW_NOT_FOUND);
}

/* A view column's item name that is refused says what is wrong with it. */
TEST_F(StoreTest, ARefusedViewItemNameSaysWhy) {
    // Both cases give the same status, so only the recorded detail tells them apart. The byte 0xFF
    // cannot occur in UTF-8 text.
    struct Case {
        std::string item;
        const char *said;
    } cases[] = {
        {std::string(70000, 'x'), "the item name has 70000 bytes, more than the 65535 an item name may have"},
        {"N\xFF", "the item name is not UTF-8"},
    };
    for (const Case &c : cases) {
        const ViewColumnDef column = {c.item.c_str(), 80, 0};
        EXPECT_EQ(DbViewDefine(db_, "Wide", &column, 1, 0, 0), ERR_DESIGN_INVALID);
        char text[512];
        // Has to follow the refused call directly, as the detail describes the latest failure with
        // that status.
        HostStatusDescribe(ERR_DESIGN_INVALID, text, sizeof text);
        EXPECT_NE(std::string(text).find(c.said), std::string::npos) << text;
    }
}

} // namespace
} // namespace storetest
