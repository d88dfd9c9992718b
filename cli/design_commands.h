/*
 * design_commands.h - `tabimport form add|list|remove` and
 * `tabimport view add|list|remove`: the forms and views of a database.
 */
#ifndef CLI_DESIGN_COMMANDS_H
#define CLI_DESIGN_COMMANDS_H

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct FormAddOptions {
    std::string database = "tabimport.db";
    std::string names;                     /* "Sales Order|SO" */
    std::vector<std::string> fields;       /* NAME[:TYPE] */
    std::vector<std::string> computed;     /* NAME=FORMULA */
    std::vector<std::string> defaults;     /* NAME=FORMULA */
    std::vector<std::string> translations; /* NAME=FORMULA */
    std::vector<std::string> validations;  /* NAME=FORMULA */
    bool replace = false;
};

struct ViewAddOptions {
    std::string database = "tabimport.db";
    std::string name;
    std::vector<std::string> columns; /* ITEM:WIDTH[:hidden|response] */
    bool isDefault = false;
    bool replace = false;
};

int RunFormAdd(const FormAddOptions &options);
int RunFormList(const std::string &database, FILE *out);
int RunFormRemove(const std::string &database, const std::string &name);
int RunViewAdd(const ViewAddOptions &options);
int RunViewList(const std::string &database, FILE *out);
int RunViewRemove(const std::string &database, const std::string &name);

} // namespace cli

#endif
