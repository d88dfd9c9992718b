/*
 * module_strings.cpp - the module's string table: the message texts,
 * progress texts, chooser texts and list entries, ids 7430 to 7471, sorted
 * by id. A module status is the id of its text.
 */
#include "resources/message_ids.h"
#include "resources/resource_tables.h"

// Pairs each message id with its fixed text, giving the host the wording for a status or label.
// The rows hold no logic: resource_directory.cpp publishes the array's address with the count
// below. Some texts are templates whose callers must match them: the delimiter message takes two
// strings, delimiter first and then field, and the created count takes a long. The chooser filter
// alternates label and pattern, each closed by a bar. The FORMULAEND text is two adjacent literals
// joined into one, so a comma between them would break the row.
const ResString kModuleStrings[] = {
    {MSG_CONFLICTING_KEYWORD, "Conflicting Column Format Keyword"},
    {MSG_MISSING_DELIMITER, "Missing Column Format Delimiter"},
    {MSG_FORMULA_NOT_ENDED, "Column Format File contains FORMULASTART but does not contain a FORMULAEND. "
                            "No data was imported."},
    {MSG_IMPORT_CANCELED, "Import canceled"},
    {MSG_CANNOT_OPEN_FORMAT_FILE, "Cannot Open Column Format File: Please choose another"},
    {MSG_INVALID_DATATYPE, "Invalid Column Format Datatype"},
    {MSG_WKS_ONLY, "Keywords 'WKSCOL' and 'RANGE' are for WKS import only"},
    {MSG_VALUE_NOT_NUMERIC, "Value Must be Numeric"},
    {MSG_LINES_PER_PAGE, "Lines per Page Must be >= Footer Lines"},
    {MSG_INVALID_NAME_LENGTH, "Invalid Field Name Length"},
    {MSG_INVALID_POSITION, "Column Format Start/End/Width is Invalid"},
    {MSG_UNDEFINED_FORMAT, "Undefined Column Format"},
    {MSG_DUPLICATE_KEYWORD, "Duplicate Column Format Keyword"},
    {MSG_CHOOSER_FILTER, "Format files|*.col|All Files|*|"},
    {MSG_CHOOSER_TITLE, "Choose an import format file:"},
    {MSG_DELIMITER_NOT_FOUND, "Delimiter '%s' for field '%s' not found"},
    {MSG_IMPORT_TERMINATED, "Import terminated due to missing field delimiters"},
    {MSG_UNTITLED, "(untitled)"},
    {MSG_DOCUMENTS_CREATED, "%ld document(s) created..."},
    {MSG_CANNOT_CREATE_DIALOG, "Cannot create dialog"},
    {MSG_INVALID_FIELD_NAME, "Encountered Invalid Field Name"},
    {MSG_IMPORTING_MAIN, "Importing as Main Document(s)"},
    {MSG_IMPORTING_RESPONSE, "Importing as Response Document(s)"},
    {MSG_SCANNING, "Scanning .CTF file..."},
    {MSG_MAIN_DOCUMENTS, "Main Document(s)"},
    {MSG_RESPONSE_DOCUMENTS, "Response Document(s)"},
    {MSG_JUSTIFY, "Justify"},
    {MSG_PRESERVE_LINE_BREAKS, "Preserve Line Breaks"},
    {MSG_PAGE_HEADER_LINE, "Page Header Field Line is beyond HEADERLINE"},
    {MSG_GROUP_HEADING_TEST, "Group Heading needs a Position and a Quoted Text"},
    {MSG_QUOTE_CHARACTER, "Quote Must be One Character"},
    {MSG_LINE_TEST, "Line Test needs a Position and a Quoted Text"},
    {MSG_RECORD_LINE, "Record Line is beyond the Lines of a Record"},
    {MSG_GROUP_FOOTER_MISSING, "Group Footer did not come"},
};

// Derived from the array, so a new row is counted without another edit; the 34 rows above give 34.
// It has to be computed here, because the header declares the array without a bound and sizeof
// fails on it elsewhere.
const uint16_t kModuleStringCount = sizeof kModuleStrings / sizeof kModuleStrings[0];
