/*
 * dialog_demo.cpp - runs the import settings dialog template (3576) in
 * the terminal front end with a small procedure of its own, so the
 * terminal test can drive it through tmux. When the dialog ends it writes
 * what the controls hold to the result file:
 *
 *   dialog_demo RESULT-FILE [DIRECTORY-FOR-THE-CHOOSER]
 */
#include <clocale>
#include <cstdio>
#include <string>

#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "resources/resource_tables.h"

namespace {

// Runs one dialog modally and records how it ended. main builds a resource directory from these
// strings and the dialog tables, registers WriteState as observer and hands Procedure to
// DlgRunModal. Procedure fills the controls and answers commands; WriteState saves their values at
// the end event, and main then appends the result to the same file. gModule and gStartDirectory
// must be set before the dialog runs, because Init and Procedure read them.
const ResString kStrings[] = {{7462, "Main Document(s)"}, {7463, "Response Document(s)"}};
// Pairs of a value and a string id from kStrings: 0 goes with 7462, 1 with 7463. The closing 0, 0
// pair names no string.
const uint16_t kImportAs[] = {0, 7462, 1, 7463, 0, 0};

ModuleHandle gModule = nullptr;
std::string gStartDirectory;

std::string Text(HWND dialog, int32_t id) {
    char buffer[256];
    UIXGetDlgItemText(dialog, id, buffer, sizeof buffer);
    return buffer;
}

void Init(HWND dialog) {
    for (int32_t id : {7, 8, 9}) UIXSetDlgItemText(dialog, id, "0");
    UIXSetDlgItemText(dialog, 12, "");
    for (uint16_t i = 0; i < 3; ++i) {
        const char *forms[] = {"Alpha", "Beta", "Gamma"};
        UIXListboxInsertItem(dialog, 4, forms[i], i, 0);
    }
    SendDlgItemMessageA(dialog, 4, LB_SETCURSEL, 0, 0);
    UIXComboboxTableInit(dialog, gModule, 6, kImportAs);
    UIXComboboxTableSetSelection(dialog, 6, kImportAs, 0);
    // Controls 12 and 13 start disabled and follow checkbox 5, whose command enables or disables
    // both.
    EnableWindow(GetDlgItem(dialog, 12), 0);
    EnableWindow(GetDlgItem(dialog, 13), 0);
}

INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        Init(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
        case 1:
            // Checks every character, so "12a" stops at the 'a', puts the focus on that field and
            // returns before EndDialog, leaving the dialog open. An empty field has no characters
            // to reject and passes.
            for (int32_t id : {7, 8, 9})
                for (char c : Text(dialog, id))
                    if (c < '0' || c > '9') {
                        HostMessageHook("Value Must be Numeric", 0);
                        SetFocus(GetDlgItem(dialog, id));
                        return 1;
                    }
            EndDialog(dialog, 1);
            return 1;
        case 2: EndDialog(dialog, 0); return 1;
        case 5: {
            BOOL on = IsDlgButtonChecked(dialog, 5) == BST_CHECKED;
            EnableWindow(GetDlgItem(dialog, 12), on);
            EnableWindow(GetDlgItem(dialog, 13), on);
            return 1;
        }
        case 13: {
            char path[HOST_PATH_BUFFER_SIZE];
            // path works both ways: it carries the start directory in, and its content goes to
            // control 12 only when UIXGetFile returns nonzero.
            std::snprintf(path, sizeof path, "%s", gStartDirectory.c_str());
            if (UIXGetFile(0x250A, path, "Format files|*.col|All Files|*|", "Choose an import format file:"))
                UIXSetDlgItemText(dialog, 12, path);
            return 1;
        }
        default: return 0;
    }
}

struct Report {
    FILE *out;
};

void WriteState(HWND dialog, uint32_t event, void *context) {
    if (event != DLG_EVENT_END) return;
    FILE *out = static_cast<Report *>(context)->out;
    std::fprintf(out, "form=%ld\n", static_cast<long>(SendDlgItemMessageA(dialog, 4, LB_GETCURSEL, 0, 0)));
    std::fprintf(out, "header=%s\nfooter=%s\nlines=%s\n", Text(dialog, 7).c_str(), Text(dialog, 8).c_str(),
                 Text(dialog, 9).c_str());
    std::fprintf(out, "importas=%u\n", UIXComboboxTableGetSelection(dialog, 6, kImportAs));
    std::fprintf(out, "calc=%u\nusefile=%u\n", IsDlgButtonChecked(dialog, 14), IsDlgButtonChecked(dialog, 5));
    std::fprintf(out, "colfile=%s\nfocus=%d\n", Text(dialog, 12).c_str(), DlgFocusedControl(dialog));
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_demo RESULT-FILE [DIRECTORY]\n");
        return 2;
    }
    std::setlocale(LC_ALL, "");
    gStartDirectory = argc > 2 ? argv[2] : "";
    // The literal 2 is the number of entries in kStrings and must change with it.
    const ResourceDirectory directory = {RESOURCE_MAGIC, RESOURCE_VERSION,   2,
                                         kStrings,       kModuleDialogCount, kModuleDialogs};
    if (HostModuleCreate(&directory, &gModule) != NOERROR) return 2;
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    Report report{out};
    // report lives on main's stack and its file stays open until DlgRunModal has returned, so the
    // pointer is valid for the whole run.
    DlgSetObserver(WriteState, &report);
    DlgSetFrontEnd(DLG_FRONTEND_TERMINAL);
    INT_PTR result = DlgRunModal(gModule, 3576, Procedure);
    // Command 1 ends the dialog with 1 and command 2 with 0, yet the exit code is 0 either way; a
    // caller has to read the outcome from this file.
    std::fprintf(out, "result=%ld\nstatus=0x%04X\nmessages=%u\n", static_cast<long>(result), DlgLastError(),
                 DlgMessageCount());
    std::fclose(out);
    HostModuleDestroy(gModule);
    return 0;
}
