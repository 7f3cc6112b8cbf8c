#include "Platform/Database/UnicodeLike.h"

#include <QString>
#include <sqlite3.h>

#include <string>

namespace Platform::Database {

namespace {

std::u32string folded(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .toCaseFolded()
        .toStdU32String();
}

// Iterative matching with one backtrack point for the last "%": linear for
// patterns without "%", and never recursive however long the pattern.
bool matchFolded(const std::u32string& p, const std::u32string& t, char32_t escape)
{
    size_t pi = 0, ti = 0;
    size_t starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size()) {
            const char32_t c = p[pi];
            if (escape != 0 && c == escape && pi + 1 < p.size()) {
                if (p[pi + 1] == t[ti]) {
                    pi += 2;
                    ++ti;
                    continue;
                }
            } else if (c == U'%') {
                starP = ++pi;
                starT = ti;
                continue;
            } else if (c == U'_' || c == t[ti]) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (starP == std::u32string::npos)
            return false;
        pi = starP;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == U'%')
        ++pi;
    return pi == p.size();
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!pattern || !text)
        return; // NULL, as the engine's LIKE gives
    char32_t escape = 0;
    if (argc == 3) {
        const auto* esc = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        const std::u32string e = esc ? QString::fromUtf8(esc).toStdU32String() : std::u32string();
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = QString::fromStdU32String(e).toCaseFolded().toStdU32String().front();
    }
    sqlite3_result_int(ctx, unicodeLike(pattern, text, escape) ? 1 : 0);
}

} // namespace

bool unicodeLike(std::string_view pattern, std::string_view text, char32_t escape)
{
    return matchFolded(folded(pattern), folded(text), escape);
}

int registerUnicodeLike(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunction, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunction, nullptr,
                                      nullptr, nullptr);
}

} // namespace Platform::Database
