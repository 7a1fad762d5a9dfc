// Portable: UTF-8 to and from the updater's UTF-16 text.
#include "Utf8Conversion.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The code point of the UTF-8 sequence at i, which moves past it; nothing for a sequence that
// is not well-formed (cut short, overlong, a surrogate or beyond U+10FFFF), i then past its
// first byte.
std::optional<uint32_t> NextCodePoint(std::string_view text, size_t& i) {
    // The caller must ensure i < text.size(). Both loops below check it before each call.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    uint32_t least = 0; // the smallest value that needs this many bytes
    // A lead byte of the form 110xxxxx starts two bytes, 1110xxxx three and 11110xxx four.
    // Continuation bytes (10xxxxxx) and bytes F8 to FF fail as lead bytes.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // Each good continuation byte is consumed. A bad or missing one is left at i, so the next call
    // reads it as a new lead.
    for (size_t k = 0; k < extra; ++k, ++i) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    }
    // Example: C0 80 decodes to 0, which is below 0x80 and so overlong. ED A0 80 decodes to
    // 0xD800, a surrogate.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    return cp;
}

} // namespace

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        // With a 32-bit wchar_t each unit is already a code point, so no pairs are joined.
        if constexpr (sizeof(wchar_t) == 2) {
            // Join surrogate pairs; a lone surrogate becomes U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
                static_cast<uint32_t>(text[i + 1]) >= 0xDC00 &&
                static_cast<uint32_t>(text[i + 1]) <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low unit
                // is then skipped.
                cp =
                    0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
                ++i;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
        }
        // Only a 32-bit wchar_t can hold values past U+10FFFF.
        if (cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Each malformed sequence turns into one U+FFFD, and decoding resumes after it.
        uint32_t cp = NextCodePoint(text, i).value_or(0xFFFD);
        // Example: 0x1F600 - 0x10000 = 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D, and the
        // low unit is 0xDC00 + 0x200 = 0xDE00.
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

bool IsUtf8(std::string_view Bytes) {
    for (size_t i = 0; i < Bytes.size();) {
        // An empty input never enters the loop and counts as UTF-8.
        if (!NextCodePoint(Bytes, i)) {
            return false;
        }
    }
    return true;
}
