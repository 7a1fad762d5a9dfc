// Portable: the updater's text helpers: trimming, splitting and fields, whole-text numbers.
#include "TextUnit.h"

#include "Exceptions.h"

#include <limits>

namespace {

// Blanks and control characters, as trimming takes them off.
bool IsTrimmed(wchar_t c) {
    // Every code unit at or below the space counts, tabs and line breaks included.
    return c <= L' ';
}

} // namespace

// ---- trimming, splitting and fields ------------------------------------------------------------

std::wstring Trim(std::wstring_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmed(text[first])) {
        ++first;
    }
    // The second loop stops at first, so an all-blank text gives an empty string.
    while (last > first && IsTrimmed(text[last - 1])) {
        --last;
    }
    return std::wstring(text.substr(first, last - first));
}

int SplitString(const std::wstring& Text, wchar_t Separator, TStrings* List, bool TrimParts) {
    // Without a list nothing is split and 0 is returned.
    if (!List) {
        return 0;
    }
    const std::wstring_view text(Text);
    auto add = [&](std::wstring_view piece) {
        List->Add(TrimParts ? Trim(piece) : std::wstring(piece));
    };
    size_t start = 0;
    // Each separator ends a piece, so two separators in a row give an empty piece; a separator at
    // the very end adds none, nor does empty text.
    for (size_t sep = text.find(Separator); sep != std::wstring_view::npos;
         sep = text.find(Separator, start)) {
        add(text.substr(start, sep - start));
        start = sep + 1;
    }
    if (start < text.size()) {
        add(text.substr(start));
    }
    // The count is the list's whole size, lines it held before the call included, not only those
    // added now.
    return static_cast<int>(List->Count());
}

std::wstring GetField(const std::wstring& Text, int Index, wchar_t Separator) {
    // Fields count from 1; any Index below 1 gives an empty string.
    if (Index < 1) {
        return {};
    }
    size_t start = 0;
    // Skips Index - 1 separators: GetField("a;b;c", 2, ';') gives "b", and index 4 finds too few
    // and gives empty.
    for (int field = 1; field < Index; ++field) {
        const size_t sep = Text.find(Separator, start);
        if (sep == std::wstring::npos) {
            return {};
        }
        start = sep + 1;
    }
    const size_t end = Text.find(Separator, start);
    return Text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::vector<std::wstring> SplitAtEvery(const std::wstring& Text, wchar_t Separator) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = Text.find(Separator, start);
        if (at == std::wstring::npos) {
            // Unlike SplitString, a trailing separator gives a last empty piece and empty text
            // gives one empty piece: "a," gives "a" and "".
            pieces.push_back(Text.substr(start));
            return pieces;
        }
        pieces.push_back(Text.substr(start, at - start));
        start = at + 1;
    }
}

// ---- numbers -----------------------------------------------------------------------------------

bool TryTextToInt64(const std::wstring& text, int64_t& value) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    // A sign alone, or empty text, is refused.
    if (pos == text.size()) {
        return false;
    }
    // Accumulate as a negative number so that the most negative value fits as well.
    int64_t result = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (; pos < text.size(); ++pos) {
        const wchar_t c = text[pos];
        // Nothing is trimmed, so " 12" or "1 2" is refused.
        if (c < L'0' || c > L'9') {
            return false;
        }
        const int digit = c - L'0';
        // Division truncates toward zero, so this is the least result whose result * 10 - digit
        // stays at or above the lowest value: with digit 8, -922337203685477580 passes and gives
        // exactly the lowest value.
        if (result < (lowest + digit) / 10) {
            return false;
        }
        result = result * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart: "9223372036854775808" is refused while
        // "-9223372036854775808" is taken.
        if (result == lowest) {
            return false;
        }
        result = -result;
    }
    value = result;
    return true;
}

bool TryTextToInt32(const std::wstring& text, int32_t& value) {
    int64_t wide = 0;
    if (!TryTextToInt64(text, wide) || wide < std::numeric_limits<int32_t>::min() ||
        wide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(const std::wstring& text) {
    int32_t value = 0;
    if (!TryTextToInt32(text, value)) {
        throw EConvertError(L"'" + text + L"' is not a valid integer value");
    }
    return value;
}

bool TryTextToByte(const std::wstring& Text, uint8_t& Value) {
    int64_t number = 0;
    if (TryTextToInt64(Text, number) && number >= 0 && number <= 255) {
        Value = static_cast<uint8_t>(number);
        return true;
    }
    // Failure sets Value to 0, whereas the other Try functions leave their output unchanged.
    Value = 0;
    return false;
}
