/*
 * Strips names down to the characters a disc may carry, each validator class setting its own
 * highest code, and supplies a fallback text for labels.
 */
#include "BurnCD/JolietValidator.h"

#include "Utils/StringTable.h"

namespace BurnCD {

namespace {

constexpr uint32_t IDS_FALLBACK_LABEL = 7320;

tstring translate(const tstring& name, wchar_t highest)
{
    tstring out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        if (c < 0x20 || c > highest)
            continue;
        if (c == L'/' || c == L'\\') {
            out += L'_';
            continue;
        }
        if (tstring(L"*:;?<>|\"").find(c) != tstring::npos)
            continue;
        out += c;
    }
    return out;
}

} // namespace

tstring JolietValidator::translateCharacters(const tstring& name)
{
    return translate(name, wchar_t(0xFFFF));
}

tstring AsciiJolietValidator::translateCharacters(const tstring& name)
{
    // Keeps é (0xE9) but drops Ω (0x3A9).
    return translate(name, wchar_t(0xFF));
}

tstring JolietValidator::getValidVolumeLabel(const tstring& requested)
{
    return makeValidName(requested, MAX_VOLUME_IDENTIFIER_LEN, false,
                         Utils::StringTable::load(IDS_FALLBACK_LABEL));
}

} // namespace BurnCD
