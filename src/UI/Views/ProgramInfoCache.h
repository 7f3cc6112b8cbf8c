// What the program chooser shows of a program, computed once per program
// and kept for the rest of the run: whether it exists, its description (a
// desktop entry's name, or a program file's name without extension) and
// its icon at 16 x 16. A program is named as FileTypeHandlers names it: a
// desktop id, or a program file's path (compared exactly, after lexical
// normalisation; never without case).
//
// The program chooser empties the cache when it opens, so that programs
// installed or removed meanwhile are seen. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <QImage>

#include <map>
#include <memory>
#include <string>

class ProgramInfoCache {
public:
    // True when the program exists; the description is never empty then.
    // The icon may be null.
    static bool getProgramInfo(const tstring& program, tstring& description, std::shared_ptr<QImage>& icon);
    static void clear();

    static constexpr int ICON_SIZE = 16;

private:
    struct Entry {
        bool found = false;
        tstring description;
        std::shared_ptr<QImage> icon;
    };
    static std::map<tstring, Entry>& entries();
    // The icons made, by their name or file: many programs share one.
    static std::map<std::string, std::shared_ptr<QImage>>& icons();
    static Entry compute(const tstring& program);
    static std::shared_ptr<QImage> iconOf(const std::string& nameOrFile);
};
