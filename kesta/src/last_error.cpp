/*
 * Keeps one error text per thread; C callers read their own.
 */
#include "kesta_internal.h"

namespace kesta {
thread_local std::string lastError;
}

extern "C" const char* kestaLastError(void) { return kesta::lastError.c_str(); }
