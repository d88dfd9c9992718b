/*
 * hostapi/store.h - the document store's services for host programs and
 * for the host's own formula engine and form recomputation: opening and
 * closing databases, reading documents and items, and the design data
 * (forms and views) kept in the same database.
 *
 * The filter module never includes this header; it uses the document
 * services of host/hcore.h.
 */
#ifndef HOSTAPI_STORE_H
#define HOSTAPI_STORE_H

#include "host/hcore.h"

HOST_EXTERN_C_BEGIN

/* ---- Databases -------------------------------------------------------- */

#define DB_OPEN_CREATE   0x1 /* create the file when it is missing */
#define DB_OPEN_READONLY 0x2 /* only read: works in read-only places */
/* A dry run: documents are saved as usual (they get note ids, later
 * reads of the same handle see them) but never committed, and DbClose
 * rolls them back, so the file is left exactly as it was. Design data
 * cannot be changed. The first save takes the database's write lock
 * until the close. A missing file with DB_OPEN_CREATE is not created:
 * the dry run works on an empty database in memory. */
#define DB_OPEN_DRY_RUN 0x4
/* A preview: the database is only read, as with DB_OPEN_READONLY (no
 * lock beyond a read, nothing written to the file, its WAL or the
 * server, no note id taken from it). A save keeps nothing: a new
 * document gets the next number of the handle's own count (1, 2, ...,
 * never a stored document's note id in any sense) and stays readable
 * through its open handle until it is closed. Design data cannot be
 * changed. With DB_OPEN_CREATE a missing or empty file is an empty
 * database in memory; nothing is created. Excludes DB_OPEN_DRY_RUN. */
#define DB_OPEN_PREVIEW 0x8

/* Opens (or with DB_OPEN_CREATE creates) a database file, or with a
 * path of the form postgresql://... (or postgres://...) a database on a
 * PostgreSQL server (docs/database.md, "The server store"). A file that is
 * not a database of this host, or one made by a newer version, is refused
 * with a status and never rewritten; a directory or device is refused
 * (ERR_DB_OPEN). Without DB_OPEN_READONLY a database that cannot be
 * written (read-only file, directory or file system) is refused with
 * ERR_DB_READONLY; with it, nothing can be saved (ERR_DB_WRITE). */
HOST_API Status DbOpen(const char *path, uint32_t flags, DbHandle *database);
/* The database address as it may be shown in a message: a server's
 * connection string without its password; a file path as it is. Writes
 * at most room bytes including the terminator (cutting the text). */
HOST_API Status DbShownAddress(const char *address, char *out, uint32_t room);
/* Overwrites the passwords of a server address with '*' in place, as
 * libpq reads them (the whole address after its scheme when libpq cannot
 * read it); a file path is left as it is. For a program's own arguments,
 * which the process list shows. */
HOST_API Status DbMaskAddress(char *address);
/* Commits every saved document, then closes. Open documents of the
 * database are closed unsaved. */
HOST_API Status DbClose(DbHandle database);
/* Commits every document saved so far (nothing to do: 0). */
HOST_API Status DbCommit(DbHandle database);
/* Commits by time: a save with flags 0 asks for a commit, which the store
 * makes once its last commit is at least milliseconds old (0: at every
 * request, as a new handle does); DbCommit and DbClose commit at once
 * (docs/database.md, "Commits"). */
HOST_API Status DbSetCommitInterval(DbHandle database, uint32_t milliseconds);
/* How many new documents this handle has saved and committed since the
 * database was opened: documents lost with a failed commit never count,
 * nor do other programs' documents. */
HOST_API Status DbCreatedCount(DbHandle database, uint64_t *count);

/* ---- Reading documents ------------------------------------------------- */

/* Note ids in ascending order, from after (0: from the first); *count
 * receives how many were written to ids (room: room entries). With parent
 * nonzero only the responses of that document ("$REF" naming it). */
HOST_API Status DbListNoteIds(DbHandle database, uint32_t after, uint32_t parent, uint32_t *ids,
                              uint32_t room, uint32_t *count);
/* Opens a saved document for reading (and, through DocUpdate, rewriting). */
HOST_API Status DocOpen(DbHandle database, uint32_t noteId, DocHandle *document);
/* The note id of a saved document (0 while it was never saved). */
HOST_API uint32_t DocNoteId(DocHandle document);
/* The database a document belongs to. */
HOST_API DbHandle DocDatabase(DocHandle document);

/* Items by position (0-based, in order). */
HOST_API uint16_t DocItemCount(DocHandle document);
/* Any out argument may be null; *name points into the document and stays
 * valid until the document changes or closes. */
HOST_API Status DocGetItem(DocHandle document, uint16_t index, const char **name, uint16_t *nameLength,
                           uint16_t *type, uint16_t *flags, const void **value, uint32_t *valueLength);
/* Replaces the value of the first item of that name (case ignored), or
 * appends the item when there is none. */
HOST_API Status DocReplaceItem(DocHandle document, uint16_t flags, const char *name, uint16_t nameLength,
                               uint16_t type, const void *value, uint32_t valueLength);
/* Removes every item of that name; ERR_ITEM_NOT_FOUND when there was none. */
HOST_API Status DocRemoveItem(DocHandle document, const char *name, uint16_t nameLength);
/* A new unsaved document of database holding a copy of every item. */
HOST_API Status DocCopy(DocHandle document, DocHandle *copy);
/* The document's 16-byte identity (fixed at creation). */
HOST_API Status DocGetIdentity(DocHandle document, uint8_t identity[DOC_IDENTITY_SIZE]);

/* ---- Design data: forms ----------------------------------------------- */

/* Field kinds of a form. */
#define FORM_FIELD_EDITABLE 0 /* no formula, or a default value formula */
#define FORM_FIELD_COMPUTED 1 /* formula computes the value on every refresh */

typedef struct FormFieldDef {
    const char *name;
    uint16_t type;                  /* ITEM_TEXT, ITEM_NUMBER, ITEM_TIME; 0: keep as is */
    uint16_t kind;                  /* FORM_FIELD_EDITABLE or FORM_FIELD_COMPUTED */
    const char *valueFormula;       /* computed: the value; editable: the default; may be null */
    const char *translationFormula; /* input translation; may be null */
    const char *validationFormula;  /* validation; may be null */
} FormFieldDef;

/* Defines (or with replace nonzero redefines) a form. names is the
 * display name and its aliases separated by "|" ("Sales Order|SO"). Every
 * formula is compiled first: a formula that does not compile refuses the
 * whole form with the compile error status. */
HOST_API Status DbFormDefine(DbHandle database, const char *names, const FormFieldDef *fields,
                             uint16_t fieldCount, int32_t replace);
/* Removes the form that any of its names names. */
HOST_API Status DbFormRemove(DbHandle database, const char *name);
/* Forms in definition order: *count of them; fills formTable (entries of
 * FORM_TABLE_ENTRY_SIZE bytes: the display name) and formNameLists
 * (entries of FORM_NAME_LIST_ENTRY_SIZE bytes: the names with "|") as
 * new movable blocks owned by the caller. */
HOST_API Status DbFormTables(DbHandle database, MemHandle *formTable, MemHandle *formNameLists,
                             uint16_t *count);
/* The formContext value that names a form (0: none, the document's own
 * "Form" item decides); ERR_FORM_NOT_FOUND when no form has that name. */
HOST_API Status DbFormContext(DbHandle database, const char *name, uint32_t *formContext);

/* ---- Design data: views ----------------------------------------------- */

#define VIEW_COLUMN_HIDDEN   0x10 /* column flag: not shown (not imported) */
#define VIEW_COLUMN_RESPONSE 0x20 /* column flag: responses only (not imported) */

typedef struct ViewColumnDef {
    const char *itemName;  /* may be empty */
    uint16_t displayWidth; /* eighths of a character */
    uint8_t flags;         /* VIEW_COLUMN_* */
} ViewColumnDef;

/* Defines (or with replace nonzero redefines) a view; isDefault nonzero
 * makes it the database's default view. */
HOST_API Status DbViewDefine(DbHandle database, const char *name, const ViewColumnDef *columns,
                             uint16_t columnCount, int32_t isDefault, int32_t replace);
HOST_API Status DbViewRemove(DbHandle database, const char *name);
/* The view's column descriptors (VCD_SIZE bytes each, item names in
 * movable blocks of their own) as a new movable block owned by the
 * caller, who frees it with DbViewColumnsFree. name null: the default
 * view (ERR_NO_DEFAULT_VIEW when there is none). */
HOST_API Status DbViewColumns(DbHandle database, const char *name, MemHandle *columns, uint16_t *count);
HOST_API Status DbViewColumnsFree(MemHandle columns, uint16_t count);

/* ---- Design data: listing and evaluation ------------------------------ */

/* The index-th form in definition order (ERR_FORM_NOT_FOUND past the
 * last): its formContext value, its names ("Display|Alias") and its
 * number of fields. *names stays valid until the design data of the
 * database changes or the database closes. Out arguments may be null. */
HOST_API Status DbFormAt(DbHandle database, uint16_t index, uint32_t *formContext, const char **names,
                         uint16_t *fieldCount);
/* The index-th field of the form that formContext names. The texts of
 * *field stay valid like the names of DbFormAt; absent formulas are null. */
HOST_API Status DbFormField(DbHandle database, uint32_t formContext, uint16_t index, FormFieldDef *field);

#define FORM_CODE_VALUE       1 /* computed value or default: writes the field's item */
#define FORM_CODE_TRANSLATION 2 /* input translation: writes the field's item */
#define FORM_CODE_VALIDATION  3 /* validation: selects a valid document */

/* The compiled formula of one kind of a form's field (0 when the field has
 * none of that kind). The value and translation formulas are compiled so
 * that evaluating them writes their value into the field's item. The
 * block belongs to the database: lock it while evaluating, never free it;
 * it stays valid like the names of DbFormAt. */
HOST_API Status DbFormFieldCode(DbHandle database, uint32_t formContext, uint16_t index, uint16_t which,
                                MemHandle *code);

/* The index-th view in definition order (ERR_VIEW_NOT_FOUND past the
 * last): its name, whether it is the default view and its number of
 * columns. *name stays valid like the names of DbFormAt. */
HOST_API Status DbViewAt(DbHandle database, uint16_t index, const char **name, int32_t *isDefault,
                         uint16_t *columnCount);
/* The column-th column of the index-th view; itemName stays valid like
 * the names of DbFormAt. */
HOST_API Status DbViewColumnAt(DbHandle database, uint16_t index, uint16_t column, ViewColumnDef *def);

HOST_EXTERN_C_END

#endif
