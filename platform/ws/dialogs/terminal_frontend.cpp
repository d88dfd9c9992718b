/*
 * terminal_frontend.cpp - the front end a person uses: the dialog drawn
 * in the terminal at its dialog-unit positions (7 horizontal units to two
 * cells, 8 vertical units to a cell, centred), with its caption, group frames,
 * labels with their mnemonic letter underlined, and the keys: Tab and
 * Shift-Tab over the tab stops, Space to tick or press, arrows in lists
 * and combo boxes, typing in edits (up to an edit's limit), Enter for the
 * default button, Escape for Cancel, Alt+letter (Escape, then the letter)
 * for the control a label names. Message boxes are drawn over it.
 */
#include <algorithm>
#include <cstdio>

#include <curses.h>

#include "dialogs/dialog_model.h"
#include "dialogs/terminal_screen.h"
#include "uix/ws_text.h"

namespace ws {

namespace {

/* Where a dialog sits on the screen: its frame and content origin. */
struct Geometry {
    int rows = 0, cols = 0; /* content cells */
    int top = 0, left = 0;  /* frame corner */
};

int CeilDiv(int value, int by) { return value <= 0 ? 0 : (value + by - 1) / by; }

/* Horizontal dialog units become cells at 3.5 units to a cell, not the 4
 * of an average character: a terminal's characters all have the width of
 * an average one, so a label set in proportional type (narrow letters
 * and blanks) needs more cells than its box's units give at 4, and would
 * run into the field beside it ("Header Line Count0"). At 3.5 the labels
 * of a dialog keep a blank before their field; the settings dialog,
 * 242 units wide, takes 72 of 80 columns. */
int CellOf(int units) { return (2 * units + 3) / 7; }        /* nearest cell */
int CellsFor(int units) { return CeilDiv(2 * units, 7); }  /* cells that cover */

Geometry Place(const Dialog &dialog) {
    Geometry g;
    g.cols = CellsFor(dialog.resource->cx);
    g.rows = CeilDiv(dialog.resource->cy, 8);
    g.left = std::max(0, (ScreenCols() - (g.cols + 2)) / 2);
    g.top = std::max(0, (ScreenRows() - (g.rows + 2)) / 2);
    return g;
}

bool Fits(const Geometry &g) { return g.cols + 2 <= ScreenCols() && g.rows + 2 <= ScreenRows(); }

/* Columns round to the nearest cell, rows down to the cell they start in. */
int Col(const Control &c) { return CellOf(c.x); }
int Row(const Control &c) { return c.y / 8; }
int Cells(const Control &c) { return std::max(1, CellsFor(c.cx)); }
int RowsOf(const Control &c) { return std::max(1, CeilDiv(c.cy, 8)); }
int LastRow(const Control &c) { return std::max(Row(c), (c.y + c.cy - 1) / 8); }
int LastCol(const Control &c) { return std::max(Col(c), (2 * (c.x + c.cx) + 1) / 7); }
/* Rows a control covers on screen: a closed combo box shows one. */
int ShownRows(const Control &c) { return c.kind == Kind::ComboBox ? 1 : RowsOf(c); }

/* Cells a text control may use: its own width, or more when the cells to
 * its right on its row are free (proportional labels are often wider in
 * a terminal than their box). */
int TextRoom(const Dialog &dialog, const Control &control, const Geometry &g) {
    int col = Col(control), row = Row(control);
    int limit = g.cols;
    for (const auto &other : dialog.controls) {
        if (other.get() == &control || !other->visible) continue;
        if (other->kind == Kind::GroupBox) {
            if (row >= Row(*other) && row <= LastRow(*other)) {
                if (Col(*other) > col) limit = std::min(limit, Col(*other));
                if (LastCol(*other) > col) limit = std::min(limit, LastCol(*other));
            }
            continue;
        }
        if (row >= Row(*other) && row < Row(*other) + ShownRows(*other) && Col(*other) > col)
            limit = std::min(limit, Col(*other));
    }
    return std::max(Cells(control), limit - col);
}

/* Draws a label: "&" marks dropped, the mnemonic letter underlined. */
void PutLabel(int row, int col, std::string_view text, unsigned long attributes, int cells) {
    char mnemonic = 0;
    size_t offset = 0;
    std::string shown = LabelText(text, &mnemonic, &offset);
    size_t fits = CutAtCells(shown, cells);
    shown.resize(fits);
    ScreenPut(row, col, shown, attributes, cells);
    if (mnemonic != 0 && offset < shown.size()) {
        int before = TextCells(std::string_view(shown).substr(0, offset));
        size_t bytes = CharBytes(std::string_view(shown).substr(offset));
        ScreenPut(row, col + before, std::string_view(shown).substr(offset, bytes), attributes | A_UNDERLINE,
                  cells - before);
    }
}

/* The visible part of an edit's text and the caret's cell in it. */
std::string EditWindow(const Control &edit, int cells, int *caretCell) {
    std::string_view text = edit.text;
    size_t start = 0;
    if (TextCells(text) <= cells) {
        *caretCell = TextCells(text.substr(0, edit.caret));
        return std::string(text);
    }
    while (TextCells(text.substr(start, edit.caret - start)) >= cells && start < edit.caret)
        start += CharBytes(text.substr(start));
    std::string_view rest = text.substr(start);
    *caretCell = TextCells(text.substr(start, edit.caret - start));
    return std::string(rest.substr(0, CutAtCells(rest, cells)));
}

void ScrollIntoView(Control &list, int visible) {
    if (visible <= 0) return;
    if (list.selected >= 0) {
        if (list.selected < list.top) list.top = list.selected;
        if (list.selected >= list.top + visible) list.top = list.selected - visible + 1;
    }
    list.top = std::max(0, std::min(list.top, static_cast<int32_t>(list.entries.size()) - visible));
}

struct Cursor {
    int row = -1, col = -1;
};

void DrawListBox(Control &c, int row, int col, bool focused, unsigned long dim, Cursor *cursor) {
    int cells = Cells(c), rows = RowsOf(c);
    bool border = (c.style & WS_BORDER) != 0 && rows >= 3 && cells >= 3;
    if (border) ScreenFrame(row, col, row + rows - 1, col + cells - 1, dim | (focused ? A_BOLD : 0));
    int innerRow = border ? row + 1 : row, innerCol = border ? col + 1 : col;
    int innerRows = border ? rows - 2 : rows, innerCells = border ? cells - 2 : cells;
    ScrollIntoView(c, innerRows);
    for (int i = 0; i < innerRows; ++i) {
        size_t index = static_cast<size_t>(c.top) + static_cast<size_t>(i);
        ScreenBlank(innerRow + i, innerCol, innerCells, dim);
        if (index >= c.entries.size()) continue;
        bool selected = static_cast<int32_t>(index) == c.selected;
        ScreenPut(innerRow + i, innerCol, c.entries[index].text, dim | (selected ? A_REVERSE : 0),
                  innerCells);
    }
    if (focused) *cursor = {innerRow + std::max(0, c.selected - c.top), innerCol};
}

void DrawControl(const Dialog &dialog, Control &c, const Geometry &g, Cursor *cursor) {
    if (!c.visible) return;
    int row = g.top + 1 + Row(c), col = g.left + 1 + Col(c);
    if (Row(c) >= g.rows || Col(c) >= g.cols) return; /* off the dialog: not shown */
    bool focused = dialog.focus == &c;
    unsigned long dim = c.enabled ? A_NORMAL : A_DIM;
    int cells = std::min(Cells(c), g.cols - Col(c));
    switch (c.kind) {
        case Kind::Static:
            PutLabel(row, col, c.text, dim, std::min(TextRoom(dialog, c, g), g.cols - Col(c)));
            break;
        case Kind::GroupBox:
            ScreenFrame(row, col, g.top + 1 + std::min(LastRow(c), g.rows - 1),
                        g.left + 1 + std::min(LastCol(c), g.cols - 1), dim);
            PutLabel(row, col + 1, " " + c.text + " ", dim, cells - 2);
            break;
        case Kind::Edit: {
            int caretCell = 0;
            std::string shown = EditWindow(c, cells, &caretCell);
            ScreenBlank(row, col, cells, dim | A_UNDERLINE);
            ScreenPut(row, col, shown, dim | A_UNDERLINE | (focused && c.selectAll ? A_REVERSE : 0), cells);
            if (focused) *cursor = {row, col + std::min(caretCell, cells - 1)};
            break;
        }
        case Kind::ListBox: DrawListBox(c, row, col, focused, dim, cursor); break;
        case Kind::ComboBox: {
            std::string text = c.selected >= 0 ? c.entries[static_cast<size_t>(c.selected)].text : "";
            ScreenPut(row, col, "[", dim, 1);
            ScreenBlank(row, col + 1, cells - 4, dim | (focused ? A_REVERSE : 0));
            ScreenPut(row, col + 1, text, dim | (focused ? A_REVERSE : 0), cells - 4);
            ScreenPut(row, col + cells - 3, " v]", dim, 3);
            if (focused) *cursor = {row, col + 1};
            break;
        }
        case Kind::CheckBox:
        case Kind::AutoCheckBox: {
            ScreenPut(row, col, c.check == BST_CHECKED ? "[x] " : "[ ] ", dim, 4);
            int room = std::min(TextRoom(dialog, c, g), g.cols - Col(c)) - 4;
            PutLabel(row, col + 4, c.text, dim | (focused ? A_REVERSE : 0), room);
            if (focused) *cursor = {row, col + 1};
            break;
        }
        case Kind::PushButton:
        case Kind::DefPushButton: {
            char mnemonic = 0;
            std::string label = LabelText(c.text, &mnemonic, nullptr);
            /* A button grows to show its label when the cells to its right are free. */
            cells = std::max(
                cells, std::min(TextCells(label) + 2, std::min(TextRoom(dialog, c, g), g.cols - Col(c))));
            int inner = std::max(0, cells - 2);
            int pad = std::max(0, (inner - TextCells(label)) / 2);
            unsigned long attributes =
                dim | (focused ? A_REVERSE : 0) | (c.kind == Kind::DefPushButton ? A_BOLD : 0);
            ScreenPut(row, col, c.kind == Kind::DefPushButton ? "<" : "[", attributes, 1);
            ScreenBlank(row, col + 1, inner, attributes);
            PutLabel(row, col + 1 + pad, c.text, attributes, inner - pad);
            ScreenPut(row, col + cells - 1, c.kind == Kind::DefPushButton ? ">" : "]", attributes, 1);
            if (focused) *cursor = {row, col + 1 + pad};
            break;
        }
    }
}

Cursor DrawDialog(const Dialog &dialog) {
    Geometry g = Place(dialog);
    for (int r = 0; r < g.rows + 2; ++r) ScreenBlank(g.top + r, g.left, g.cols + 2, A_NORMAL);
    ScreenFrame(g.top, g.left, g.top + g.rows + 1, g.left + g.cols + 1, A_BOLD);
    std::string caption = dialog.resource->caption != nullptr ? dialog.resource->caption : "";
    int room = g.cols - 4;
    int captionCells = std::min(TextCells(caption) + 2, room);
    ScreenPut(g.top, g.left + 1 + std::max(0, (g.cols - captionCells) / 2), " " + caption + " ", A_BOLD,
              captionCells);
    if (dialog.resource->style & WS_SYSMENU) ScreenPut(g.top, g.left + g.cols - 2, "[x]", A_BOLD, 3);
    Cursor cursor;
    for (auto &control : dialog.controls) DrawControl(dialog, *control, g, &cursor);
    return cursor;
}

/* The host's note for the person (DlgSetNote), shown below the dialogs. */
std::string gNote;

/* The note goes on the first line below the dialog's frame, or on the
 * screen's last line when the frame reaches it. */
void DrawNote(const Dialog &dialog) {
    if (gNote.empty()) return;
    Geometry g = Place(dialog);
    int row = std::min(g.top + g.rows + 2, ScreenRows() - 1);
    ScreenPut(row, 0, gNote, A_BOLD, ScreenCols());
}

Cursor DrawAll() {
    erase();
    Cursor cursor;
    const Dialog *last = nullptr;
    for (Dialog *dialog : RunningDialogs()) {
        cursor = DrawDialog(*dialog);
        last = dialog;
    }
    if (last != nullptr) DrawNote(*last);
    return cursor;
}

void ShowCursorAt(const Cursor &cursor) {
    if (cursor.row >= 0) {
        curs_set(1);
        move(cursor.row, cursor.col);
    } else {
        curs_set(0);
    }
}

void TooSmallNotice(const Geometry &g) {
    erase();
    char text[96];
    std::snprintf(text, sizeof text, "The terminal is too small for this dialog: it needs %dx%d.", g.cols + 2,
                  g.rows + 2);
    ScreenPut(0, 0, text, A_BOLD, ScreenCols());
    refresh();
}

/* ---- Keys -------------------------------------------------------------- */

/* The control a mnemonic letter leads to: a button itself, or for a
 * label the next control after it that takes the focus. */
Control *MnemonicTarget(Dialog &dialog, char letter) {
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        Control &c = *dialog.controls[i];
        char mnemonic = 0;
        LabelText(c.text, &mnemonic, nullptr);
        if (mnemonic != FoldAscii(letter) || !c.visible) continue;
        if (IsButtonKind(c.kind)) return c.enabled ? &c : nullptr;
        if (c.kind == Kind::Static || c.kind == Kind::GroupBox) {
            for (size_t j = i + 1; j < dialog.controls.size(); ++j)
                if (CanTakeFocus(*dialog.controls[j])) return dialog.controls[j].get();
            return nullptr;
        }
    }
    return nullptr;
}

void UseMnemonic(Dialog &dialog, int key) {
    if (key <= 0 || key >= 0x80) return;
    Control *target = MnemonicTarget(dialog, static_cast<char>(key));
    if (target == nullptr) return;
    dialog.focus = target;
    if (IsButtonKind(target->kind)) Click(*target);
}

void MoveInList(Control &list, int key) {
    int count = static_cast<int>(list.entries.size());
    if (count == 0) return;
    int page = std::max(1, RowsOf(list) - 2);
    int at = list.selected;
    switch (key) {
        case KEY_UP: at = at < 0 ? 0 : std::max(0, at - 1); break;
        case KEY_DOWN: at = at < 0 ? 0 : std::min(count - 1, at + 1); break;
        case KEY_HOME: at = 0; break;
        case KEY_END: at = count - 1; break;
        case KEY_PPAGE: at = std::max(0, at - page); break;
        case KEY_NPAGE: at = std::min(count - 1, std::max(0, at) + page); break;
        default: return;
    }
    ChooseEntry(list, at);
}

/* Selects the next entry whose text begins with the typed letter. */
void JumpInList(Control &list, int key) {
    int count = static_cast<int>(list.entries.size());
    for (int step = 1; step <= count; ++step) {
        int at = (std::max(list.selected, -1) + step + count) % count;
        const std::string &text = list.entries[static_cast<size_t>(at)].text;
        if (!text.empty() && key < 0x80 && FoldAscii(text[0]) == FoldAscii(static_cast<char>(key))) {
            ChooseEntry(list, at);
            return;
        }
    }
}

bool EditKey(Control &edit, int key, bool isKey) {
    std::string &text = edit.text;
    bool replace = edit.selectAll;
    edit.selectAll = false;
    if (replace &&
        (isKey ? (key == KEY_BACKSPACE || key == KEY_DC) : (key >= 0x20 || key == 127 || key == 8))) {
        text.clear();
        edit.caret = 0;
        if (isKey || key == 127 || key == 8) {
            Notify(edit, kEnChange);
            return true;
        }
    }
    if (isKey) {
        switch (key) {
            case KEY_LEFT:
                if (edit.caret > 0) {
                    size_t back = edit.caret - 1;
                    while (back > 0 && CharBytes(std::string_view(text).substr(back)) == 1 &&
                           (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
                        --back;
                    edit.caret = back;
                }
                return true;
            case KEY_RIGHT: edit.caret += CharBytes(std::string_view(text).substr(edit.caret)); return true;
            case KEY_HOME: edit.caret = 0; return true;
            case KEY_END: edit.caret = text.size(); return true;
            case KEY_BACKSPACE:
                if (edit.caret == 0) return true;
                EditKey(edit, KEY_LEFT, true);
                [[fallthrough]];
            case KEY_DC: {
                size_t bytes = CharBytes(std::string_view(text).substr(edit.caret));
                if (bytes == 0) return true;
                text.erase(edit.caret, bytes);
                Notify(edit, kEnChange);
                return true;
            }
            default: return false;
        }
    }
    if (key == 127 || key == 8) return EditKey(edit, KEY_BACKSPACE, true);
    if (key < 0x20) return false;
    if (edit.limit > 0 && CharCount(text) >= edit.limit) {
        beep();
        return true;
    }
    std::string bytes = EncodeChar(static_cast<char32_t>(key));
    text.insert(edit.caret, bytes);
    edit.caret += bytes.size();
    Notify(edit, kEnChange);
    return true;
}

void Dispatch(Dialog &dialog, int key, bool isKey, bool alt) {
    Control *focus = dialog.focus;
    if (focus != nullptr && !focus->enabled) focus = nullptr;
    if (alt) return UseMnemonic(dialog, key);
    if (!isKey && key == 27) return Cancel(dialog);
    if (!isKey && key == '\t') return FocusStep(dialog, 1);
    if (isKey && key == KEY_BTAB) return FocusStep(dialog, -1);
    bool enter = (!isKey && (key == '\r' || key == '\n')) || (isKey && key == KEY_ENTER);
    if (enter) {
        if (focus != nullptr && (focus->kind == Kind::PushButton || focus->kind == Kind::DefPushButton))
            return Click(*focus);
        return PressDefault(dialog);
    }
    if (focus == nullptr) {
        if (!isKey) UseMnemonic(dialog, key);
        return;
    }
    if (focus->kind == Kind::Edit) {
        EditKey(*focus, key, isKey);
        return;
    }
    if (IsListKind(focus->kind)) {
        if (isKey) return MoveInList(*focus, key);
        return JumpInList(*focus, key);
    }
    if (!isKey && key == ' ' && IsButtonKind(focus->kind)) return Click(*focus);
    if (isKey && (key == KEY_DOWN || key == KEY_RIGHT)) return FocusStep(dialog, 1);
    if (isKey && (key == KEY_UP || key == KEY_LEFT)) return FocusStep(dialog, -1);
    if (!isKey) UseMnemonic(dialog, key);
}

/* The focus arrived at an edit by the keyboard: its whole text is
 * selected, as typing will replace it. */
void SelectEditText(Dialog &dialog, const Control *before) {
    Control *now = dialog.focus;
    if (now != nullptr && now != before && now->kind == Kind::Edit) {
        now->selectAll = true;
        now->caret = now->text.size();
    }
}

void HandleKey(Dialog &dialog, int key, bool isKey, bool alt) {
    Control *before = dialog.focus;
    Dispatch(dialog, key, isKey, alt);
    if (!dialog.ended) SelectEditText(dialog, before);
}

/* The size the last dialog that did not fit needed, and the terminal's. */
std::string gTooSmall;

class Terminal final : public FrontEnd {
public:
    Status Begin(Dialog &dialog) override {
        if (Status s = ScreenAcquire()) return s;
        Geometry g = Place(dialog);
        if (!Fits(g)) {
            gTooSmall = "it needs " + std::to_string(g.cols + 2) + "x" + std::to_string(g.rows + 2) +
                        " (columns x lines), the terminal is " + std::to_string(ScreenCols()) + "x" +
                        std::to_string(ScreenRows());
            ScreenRelease();
            return ERR_TERMINAL_TOO_SMALL;
        }
        return 0;
    }
    void Step(Dialog &dialog) override {
        Geometry g = Place(dialog);
        if (!Fits(g)) {
            TooSmallNotice(g);
        } else {
            ShowCursorAt(DrawAll());
            refresh();
        }
        bool isKey = false, alt = false;
        int key = ScreenKey(&isKey, &alt);
        if (key < 0) { /* no more input: nobody can answer the dialog */
            dialog.result = 0;
            dialog.ended = true;
            return;
        }
        if (isKey && key == KEY_RESIZE) return;
        if (!Fits(g)) return;
        HandleKey(dialog, key, isKey, alt);
    }
    void End(Dialog &) override { ScreenRelease(); }
};

} // namespace

void DrawDialogs() { DrawAll(); }

bool TerminalActive() { return CurrentFrontEnd() == DLG_FRONTEND_TERMINAL && ScreenOpen(); }

const std::string &TerminalTooSmall() { return gTooSmall; }

FrontEnd &TerminalFrontEnd() {
    static Terminal frontEnd;
    return frontEnd;
}

} // namespace ws

extern "C" Status DlgSetNote(const char *text) {
    ws::gNote = text != nullptr ? text : "";
    return NOERROR;
}
