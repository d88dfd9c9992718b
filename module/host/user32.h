/*
 * user32.h - the dialog services that the module calls by their platform
 * names, with the platform's types, messages and style bits.
 *
 * The host's dialog manager (hcorews) implements them for the dialogs it
 * runs; a window handle is an opaque pointer owned by the dialog manager.
 */
#ifndef HOST_USER32_H
#define HOST_USER32_H

#include "host_types.h"

HOST_EXTERN_C_BEGIN

typedef struct HostWindow *HWND;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#define LOWORD(v)          ((uint16_t)((uintptr_t)(v)&0xFFFF))
#define HIWORD(v)          ((uint16_t)(((uintptr_t)(v) >> 16) & 0xFFFF))
#define MAKEWPARAM(lo, hi) ((WPARAM)(((uint32_t)(uint16_t)(lo)) | (((uint32_t)(uint16_t)(hi)) << 16)))

/* Messages */
#define WM_INITDIALOG   0x0110
#define WM_COMMAND      0x0111
#define LB_ADDSTRING    0x0180
#define LB_INSERTSTRING 0x0181
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL    0x0186
#define LB_GETCURSEL    0x0188
#define LB_GETTEXT      0x0189
#define LB_GETCOUNT     0x018B
#define CB_ADDSTRING    0x0143
#define CB_GETCOUNT     0x0146
#define CB_GETCURSEL    0x0147
#define CB_GETLBTEXT    0x0148
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL    0x014E
#define CB_GETITEMDATA  0x0150
#define CB_SETITEMDATA  0x0151
#define LB_ERR          (-1)
#define CB_ERR          (-1)

/* Standard control ids */
#define IDOK     1
#define IDCANCEL 2

/* Check box states */
#define BST_UNCHECKED 0
#define BST_CHECKED   1

/* Window styles */
#define WS_POPUP    0x80000000u
#define WS_CHILD    0x40000000u
#define WS_VISIBLE  0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION  0x00C00000u
#define WS_BORDER   0x00800000u
#define WS_VSCROLL  0x00200000u
#define WS_HSCROLL  0x00100000u
#define WS_SYSMENU  0x00080000u
#define WS_GROUP    0x00020000u
#define WS_TABSTOP  0x00010000u

/* Dialog styles */
#define DS_SETFONT    0x0040u
#define DS_MODALFRAME 0x0080u

/* Button styles (low 4 bits: the kind) */
#define BS_PUSHBUTTON    0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX      0x0002u
#define BS_AUTOCHECKBOX  0x0003u
#define BS_GROUPBOX      0x0007u
#define BS_TYPEMASK      0x000Fu

/* Static styles */
#define SS_LEFT   0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT  0x0002u

/* Edit styles */
#define ES_LEFT        0x0000u
#define ES_AUTOHSCROLL 0x0080u
#define ES_NUMBER      0x2000u

/* List box styles */
#define LBS_NOTIFY 0x0001u
#define LBS_SORT   0x0002u

/* Combo box styles */
#define CBS_DROPDOWNLIST 0x0003u
#define CBS_SORT         0x0100u

/* The dialog services */
HOST_API HWND GetDlgItem(HWND dialog, int32_t id);
HOST_API HWND SetFocus(HWND window);
HOST_API BOOL EnableWindow(HWND window, BOOL enable);
HOST_API BOOL CheckDlgButton(HWND dialog, int32_t id, UINT check);
HOST_API UINT IsDlgButtonChecked(HWND dialog, int32_t id);
HOST_API LRESULT SendDlgItemMessageA(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam);
HOST_API BOOL EndDialog(HWND dialog, INT_PTR result);

HOST_EXTERN_C_END

#endif
