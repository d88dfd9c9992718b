/*
 * part_header_probe.cpp - compiled as a source of the module's resources
 * part, this must not compile: resources may include its own tables and
 * the module's exports in entry/ (the first two includes, which must be
 * found) but not the import engine. The boundary test builds it and
 * expects the third include to fail, which shows that each part is held
 * to the parts it may use.
 */
#include "resources/resource_tables.h"
#include "entry/module_exports.h"
#include "engine/line_reader.h"
