// Portable: UTF-8 to and from the UTF-16 text the updater holds. It needs nothing of the updater,
// so everything can stand on it: the error classes too, whose what() is their message in UTF-8.
#pragma once

#include <string>
#include <string_view>

// Conversions between the updater's UTF-16 text and UTF-8 (used for messages and tests).
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF). Plain ASCII is.
bool IsUtf8(std::string_view Bytes);
