// Portable: the updater's common error classes.
#include "Exceptions.h"

#include "Utf8Conversion.h"

Exception::Exception(std::wstring message)
    : FMessage(std::move(message)), FNarrow(WideToUtf8(FMessage)) {}
