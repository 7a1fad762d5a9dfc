// Portable side of UniversalTypesUnit: TVersion and TCanMsg.
#include "UniversalTypesUnit.h"

#include "TextUnit.h"

#include <algorithm>
#include <limits>

// ---- TVersion ----------------------------------------------------------------------------------

TVersion::TVersion(const std::wstring& text) {
    // Three parts are required and a fourth is optional, so "2.0" stays invalid, and "2.0.4" gives
    // Build 0.
    FromString(text, 3, 0);
}

TVersion::TVersion(const wchar_t* text) {
    // A null pointer is read as an empty text, which has no parts and so gives an invalid version.
    FromString(text ? std::wstring(text) : std::wstring(), 3, 0);
}

void TVersion::FromString(const std::wstring& Data, int32_t RequiredPartsCount,
                          uint16_t ValueToUseForMissingParts) {
    Valid = false;
    // The fields are reset first, so parts the text does not give keep ValueToUseForMissingParts:
    // "1.2.3" leaves Build at that value.
    Major = Minor = Release = Build = ValueToUseForMissingParts;

    // An empty text has no parts at all.
    std::vector<std::wstring> parts;
    if (!Data.empty()) {
        parts = SplitAtEvery(Data, L'.');
    }

    // Empty parts are dropped unless the very first part is empty: then nothing is dropped and
    // that part fails to convert below.
    for (;;) {
        const auto empty = std::find_if(parts.begin(), parts.end(),
                                        [](const std::wstring& p) { return p.empty(); });
        // Example: "1..2." splits into "1", "", "2", "". The empty parts at positions 2 and 4 are
        // erased in turn, which leaves "1", "2". For ".1" the loop stops at once.
        if (empty == parts.end() || empty == parts.begin()) {
            break;
        }
        parts.erase(empty);
    }

    const auto count = static_cast<int64_t>(parts.size());
    // The count is taken after dropping empty parts, so "1.2.3.4.5" fails, and so does "1..2" with
    // three parts required.
    if (count < RequiredPartsCount || count > 4) {
        return;
    }

    // Valid is set before converting so that any bad part clears it. The parts that do convert are
    // still stored: "1.x.3" leaves Major 1 and Release 3 but Valid false.
    Valid = true;
    uint16_t* const fields[4] = {&Major, &Minor, &Release, &Build};
    for (size_t i = 0; i < parts.size(); ++i) {
        int32_t value = 0;
        // TryTextToInt32 accepts a sign, so "-1" converts but is turned away here, and so is
        // "70000".
        if (TryTextToInt32(parts[i], value) && value >= 0 && value <= 65535) {
            *fields[i] = static_cast<uint16_t>(value);
        } else {
            Valid = false;
        }
    }
}

std::wstring TVersion::ToString(int32_t PartsCount) const {
    if (!Valid || PartsCount < 1 || PartsCount > 4) {
        return {};
    }
    const uint16_t fields[4] = {Major, Minor, Release, Build};
    std::wstring text = std::to_wstring(fields[0]);
    for (int32_t i = 1; i < PartsCount; ++i) {
        text += L'.';
        text += std::to_wstring(fields[i]);
    }
    return text;
}

uint64_t TVersion::ToU64() const {
    if (!Valid) {
        return 0;
    }
    return (static_cast<uint64_t>(Major) << 48) | (static_cast<uint64_t>(Minor) << 32) |
           (static_cast<uint64_t>(Release) << 16) | static_cast<uint64_t>(Build);
}

bool TVersion::GreaterThan(const TVersion& OtherVersion, bool AllowEqual) const {
    const uint64_t a = ToU64();
    const uint64_t b = OtherVersion.ToU64();
    // An invalid version packs to 0. It is then never greater than any version, and two invalid
    // versions compare as equal.
    return a > b || (AllowEqual && a == b);
}

bool TVersion::LessThan(const TVersion& OtherVersion, bool AllowEqual) const {
    const uint64_t a = ToU64();
    const uint64_t b = OtherVersion.ToU64();
    return a < b || (AllowEqual && a == b);
}

bool TVersion::InRange(const TVersion& LowVersion, const TVersion& HighVersion,
                       bool AllowEqual) const {
    // Both bounds share AllowEqual: each end is either included or excluded.
    return GreaterThan(LowVersion, AllowEqual) && LessThan(HighVersion, AllowEqual);
}

// ---- TCanMsg -----------------------------------------------------------------------------------

TCanMsg TCanMsg::Create(uint32_t aID, std::span<const uint8_t> aData, bool aExt, bool aEcho,
                        uint32_t aTimeStamp) {
    TCanMsg msg;
    msg.ID = aID;
    msg.SetData(aData);
    msg.Ext = aExt;
    msg.Echo = aEcho;
    msg.TimeStamp = aTimeStamp;
    // Milliseconds become seconds, so 1500 gives 1.5.
    msg.TimeStampF32 = static_cast<float>(static_cast<double>(aTimeStamp) / 1000.0);
    return msg;
}

U8Array TCanMsg::GetData() const {
    // The min keeps the copy inside the 8 bytes even when Len was set directly to more.
    const size_t len = std::min<size_t>(Len, Data.size());
    return U8Array(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(len));
}

void TCanMsg::SetData(std::span<const uint8_t> aValue) {
    // Data longer than 8 bytes is cut off. Bytes past Len keep whatever they held before.
    Len = static_cast<uint32_t>(std::min<size_t>(aValue.size(), Data.size()));
    std::copy_n(aValue.begin(), Len, Data.begin());
}
