/*
 * formula_services.h - the formula services' own entry for evaluating a
 * context against items that do not come from a document (tests and
 * benchmarks fill an ItemAccess of their own).
 */
#ifndef PLATFORM_CORE_FORMULA_FORMULA_SERVICES_H
#define PLATFORM_CORE_FORMULA_FORMULA_SERVICES_H

#include "formula_eval.h"
#include "host/hcore.h"

namespace formula {

/* FormulaEvaluate with items in place of a document. */
HOST_API Status EvaluateWithItems(FormulaContext context, ItemAccess &items);

} // namespace formula

#endif
