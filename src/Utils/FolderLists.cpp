/*
 * Packs a list of texts into one text with "|" between them and unpacks it again; empty entries
 * are lost on the way back.
 */
#include "Utils/FolderLists.h"

namespace FolderLists {

tstring join(const std::vector<tstring>& entries)
{
    tstring text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += L'|';
        for (wchar_t c : entries[i]) {
            // The entry "a|b" is written as "a\|b", so its bar is not taken for a separator.
            if (c == L'|' || c == L'\\')
                text += L'\\';
            text += c;
        }
    }
    return text;
}

std::vector<tstring> split(const tstring& text)
{
    std::vector<tstring> entries;
    tstring current;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A "\" before any other character, or at the very end, stands for itself.
        if (c == L'\\' && i + 1 < text.size() && (text[i + 1] == L'|' || text[i + 1] == L'\\')) {
            current += text[++i];
            continue;
        }
        if (c == L'|') {
            if (!current.empty())
                entries.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        entries.push_back(current);
    return entries;
}

} // namespace FolderLists
