/*
 * module_header_probe.cpp - compiled with the include paths of the
 * tabimport program, this must not compile: the program reaches the
 * module only through the contract header, and a module header is out of
 * its reach. The boundary test builds it and expects the include to fail.
 */
#include "tabfilter.h"
#include "engine/line_reader.h"
