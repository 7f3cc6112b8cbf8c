// One slide of a slideshow: an image (by catalogue id or by path) or a text
// slide with an album note.
#pragma once

#include "UI/BigImage/ImageViewer.h"

#include <string>

namespace Slideshow {

struct Slide {
    enum Type { IMAGE_SLIDE = 0, TEXT_SLIDE = 1 };

    Type type = IMAGE_SLIDE;
    ViewedImage imageInfo; // image slides
    std::wstring text;     // text slides: the note, which may hold "<html>" stretches

    static Slide image(int32_t imageID, const std::filesystem::path& path = {})
    {
        Slide slide;
        slide.imageInfo = {imageID, path};
        return slide;
    }
    static Slide note(std::wstring text)
    {
        Slide slide;
        slide.type = TEXT_SLIDE;
        slide.text = std::move(text);
        return slide;
    }

    bool operator==(const Slide& other) const
    {
        if (type != other.type)
            return false;
        return type == TEXT_SLIDE ? text == other.text : imageInfo == other.imageInfo;
    }
};

} // namespace Slideshow
