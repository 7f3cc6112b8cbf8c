/*
 * Keeps the resize answer in the preferences, each pair of numbers as one text that save writes
 * and loadPair reads back.
 */
#include "UI/Dialogs/ResizeOptions.h"

#include "Utils/Preferences.h"

#include <algorithm>
#include <cwchar>

namespace {

Preferences resizeNode()
{
    return Preferences(L"/Dialogs/Resize Image");
}

void loadPair(const Preferences& node, const wchar_t* name, int32_t& first, int32_t& second)
{
    const tstring text = node.get(name, L"");
    int a = 0;
    int b = 0;
    // Both numbers must be read before either side changes: "800" alone leaves the pair as it was,
    // while "0,50000" becomes 1 and 30000.
    if (std::swscanf(text.c_str(), L"%d,%d", &a, &b) != 2)
        return;
    first = std::clamp<int32_t>(a, ResizeOptions::MIN_SIZE, ResizeOptions::MAX_SIZE);
    second = std::clamp<int32_t>(b, ResizeOptions::MIN_SIZE, ResizeOptions::MAX_SIZE);
}

} // namespace

void ResizeOptions::load()
{
    *this = ResizeOptions();
    const Preferences node = resizeNode();
    method = node.getIntInRange(L"Resize Method", PIXELS, PIXELS, PERCENT);
    // A pair that cannot be read keeps the defaults from the reset above, not the values of an
    // earlier use.
    loadPair(node, L"Pixels", pixelWidth, pixelHeight);
    loadPair(node, L"Percent", percentWidth, percentHeight);
    preserveAspectRatio = node.getBoolean(L"Preserve Aspect Ratio", true);
}

void ResizeOptions::save() const
{
    const Preferences node = resizeNode();
    node.putInt(L"Resize Method", method);
    node.put(L"Pixels", Utils::formatted(L"%d,%d", pixelWidth, pixelHeight));
    node.put(L"Percent", Utils::formatted(L"%d,%d", percentWidth, percentHeight));
    node.putBoolean(L"Preserve Aspect Ratio", preserveAspectRatio);
}
