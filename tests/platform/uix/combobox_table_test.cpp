/*
 * combobox_table_test.cpp - combo boxes filled from value/string-id
 * tables: the order of entries (sorted or as the table gives them), the
 * value round trip whatever the order, missing strings and unknown
 * values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/test_dialog.h"

namespace {

using namespace testdialog;

// Pairs of value and string id, ended by a 0, 0 pair. Neither the values nor the names ascend, so
// the sorted list (Alpha 2, Mike 9, Zulu 5) differs from the table order (5, 2, 9), and a list
// index mistaken for a table position gives a wrong value.
const uint16_t kTable[] = {5, kStringZulu, 2, kStringAlpha, 9, kStringMike, 0, 0};

std::vector<std::string> ComboEntries(HWND dialog, int32_t id) {
    std::vector<std::string> out;
    LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // CB_GETLBTEXT is not told the buffer size, so entries have to fit in 32 bytes with their
        // terminator.
        char text[32];
        SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

struct TableCase {
    const char *name;
    int32_t control;
    std::vector<std::string> order;
};

TEST(ComboboxTable, ValuesRoundTripInSortedAndPlainCombos) {
    const TableCase cases[] = {
        {"sorted combo", kSortedCombo, {"Alpha", "Mike", "Zulu"}},
        {"plain combo keeps the table order", kPlainCombo, {"Zulu", "Alpha", "Mike"}},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        Module module;
        Reset();
        std::vector<std::pair<uint16_t, std::string>> seen;
        // The lambda works on the test's locals by reference. A failed ASSERT leaves only the
        // lambda, not the test; the comparison of seen further down then shows which pairs are
        // missing.
        Current().onInit = [&](HWND d) {
            ASSERT_EQ(UIXComboboxTableInit(d, module.handle(), c.control, kTable), NOERROR);
            EXPECT_EQ(ComboEntries(d, c.control), c.order);
            /* no selection yet: the table's first value */
            EXPECT_EQ(UIXComboboxTableGetSelection(d, c.control, kTable), 5);
            // In the sorted combo these values sit at list positions 2, 0 and 1, in the plain one
            // at 0, 1 and 2; both have to give the same pairs.
            for (uint16_t value : {uint16_t{5}, uint16_t{2}, uint16_t{9}}) {
                ASSERT_EQ(UIXComboboxTableSetSelection(d, c.control, kTable, value), NOERROR);
                char text[32];
                UIXGetDlgItemText(d, c.control, text, sizeof text);
                seen.emplace_back(UIXComboboxTableGetSelection(d, c.control, kTable), text);
            }
            EXPECT_EQ(UIXComboboxTableSetSelection(d, c.control, kTable, 77), ERR_BAD_INDEX);
        };
        RunScripted(module, {});
        std::vector<std::pair<uint16_t, std::string>> expected = {{5, "Zulu"}, {2, "Alpha"}, {9, "Mike"}};
        EXPECT_EQ(seen, expected);
    }
}

TEST(ComboboxTable, TheUserSelectionAnswersItsValue) {
    Module module;
    Reset();
    uint16_t value = 0;
    Current().onInit = [&](HWND d) { UIXComboboxTableInit(d, module.handle(), kSortedCombo, kTable); };
    Current().onCommand = [&](HWND d, int32_t id) {
        if (id == kSortedCombo) value = UIXComboboxTableGetSelection(d, kSortedCombo, kTable);
        return false;
    };
    // The index counts list entries, not table pairs: table position 1 would answer 2 (Alpha).
    RunScripted(module, {{DLG_ACTION_SELECT_INDEX, kSortedCombo, 1, nullptr}});
    EXPECT_EQ(value, 9); /* entry 1 of the sorted list is "Mike" */
}

TEST(ComboboxTable, BadTablesAndControlsGiveAStatus) {
    Module module;
    Reset();
    const uint16_t missing[] = {1, kStringAlpha, 3, kStringMissing, 0, 0};
    Current().onInit = [&](HWND d) {
        // The missing string gives an error status, yet its entry is still added with an empty
        // text, so value 3 keeps a place in the list and can be selected below.
        EXPECT_EQ(UIXComboboxTableInit(d, module.handle(), kPlainCombo, missing), ERR_NO_RESOURCE);
        EXPECT_EQ(ComboEntries(d, kPlainCombo), (std::vector<std::string>{"Alpha", ""}));
        EXPECT_EQ(UIXComboboxTableSetSelection(d, kPlainCombo, missing, 3), NOERROR);
        EXPECT_EQ(UIXComboboxTableGetSelection(d, kPlainCombo, missing), 3);
        EXPECT_EQ(UIXComboboxTableInit(d, module.handle(), kPlainCombo, nullptr), ERR_BAD_ARGUMENT);
        EXPECT_EQ(UIXComboboxTableInit(d, module.handle(), kShortEdit, kTable), ERR_BAD_ARGUMENT);
        EXPECT_EQ(UIXComboboxTableInit(d, module.handle(), 4242, kTable), ERR_NO_CONTROL);
        EXPECT_EQ(UIXComboboxTableInit(nullptr, module.handle(), kPlainCombo, kTable), ERR_BAD_WINDOW);
        // Without a dialog the answer is the table's first value, the same as with no selection.
        EXPECT_EQ(UIXComboboxTableGetSelection(nullptr, kPlainCombo, kTable), 5);
    };
    RunScripted(module, {});
}

} // namespace
