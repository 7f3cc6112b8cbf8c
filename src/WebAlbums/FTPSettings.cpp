/*
 * Moves the upload settings between the fields of FTPSettings and one preferences node, and turns
 * a typed port into a usable one. load() and save() spell out the same keys separately, so a key
 * renamed in one must be renamed in the other or its stored value is no longer found. The password
 * has no key: load() empties it, and whoever needs it must fill it in afterwards.
 */
#include "WebAlbums/FTPSettings.h"

#include "Utils/Preferences.h"

#include <cwctype>

namespace FTP {

namespace {

Preferences node()
{
    return Preferences(L"/FTP");
}

} // namespace

void FTPSettings::load()
{
    const Preferences prefs = node();
    server = prefs.get(L"Server", L"");
    port = static_cast<uint16_t>(prefs.getIntInRange(L"Port", DEFAULT_PORT, 1, 65535));
    passive = prefs.getBoolean(L"Passive", true);
    userName = prefs.get(L"Username", L"");
    password.clear();
    baseDirectory = prefs.get(L"Base Directory", L"/photos");
    deleteBaseDirectory = prefs.getBoolean(L"Delete Base Directory", false);
    useTls = prefs.getBoolean(L"Use TLS", true);
    caFile = prefs.get(L"CA File", L"");
}

void FTPSettings::save() const
{
    const Preferences prefs = node();
    Preferences::Batch batch;
    prefs.put(L"Server", server);
    prefs.putInt(L"Port", port);
    prefs.putBoolean(L"Passive", passive);
    prefs.put(L"Username", userName);
    prefs.put(L"Base Directory", baseDirectory);
    prefs.putBoolean(L"Delete Base Directory", deleteBaseDirectory);
    prefs.putBoolean(L"Use TLS", useTls);
    prefs.put(L"CA File", caFile);
}

uint16_t FTPSettings::clampPortText(const tstring& text)
{
    // The digits as typed; anything else makes the text no number.
    int64_t value = 0;
    size_t pos = 0;
    while (pos < text.size() && std::iswspace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+'))
        negative = text[pos++] == L'-';
    const size_t digitsStart = pos;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        // The cap at each digit keeps a very long number from overflowing: 70000 stays 70000 here
        // and ends as 65535.
        value = std::min<int64_t>(value * 10 + (text[pos] - L'0'), 1000000);
        ++pos;
    }
    // Blanks are skipped in front only: " +21" gives 21, while "21 " and "21x" count as 0.
    if (pos == digitsStart || pos != text.size() || negative)
        value = 0;
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 1, 65535));
}

} // namespace FTP
