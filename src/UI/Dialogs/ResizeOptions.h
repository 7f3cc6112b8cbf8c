// The remembered answer of the resize dialogs ("Dialogs/Resize Image").
#pragma once

#include <cstdint>

struct ResizeOptions {
    enum Method : int32_t { PIXELS = 0, PERCENT = 1 };
    static constexpr int32_t MIN_SIZE = 1;
    static constexpr int32_t MAX_SIZE = 30000;

    int32_t method = PIXELS;
    int32_t pixelWidth = 640;
    int32_t pixelHeight = 480;
    int32_t percentWidth = 100;
    int32_t percentHeight = 100;
    bool preserveAspectRatio = true;

    // "Pixels" and "Percent" are "%d,%d" texts, each number clamped to 1 to
    // 30000; a text without two numbers gives the default pair.
    void load();
    void save() const;
};
