/*
 * Passes the tags found by the shared directory walker on to an observer, through one small
 * adapter used for both whole files and bare TIFF blocks.
 */
#include "Images/ExifParser.h"

#include "Images/ExifTagsObserver.h"
#include "Platform/Codecs/ExifWalker.h"

namespace Images::ExifParser {

namespace {

Codecs::ExifWalker::EntryFn reportTo(ExifTagsObserver& observer)
{
    // The observer is captured by reference, so it must outlive the returned function.
    return [&observer](const Codecs::ExifWalker::ExifEntry& e) {
        observer.onTag(e.tag, e.type, e.length, e.value, e.forced, e.littleEndian);
    };
}

} // namespace

bool parseTiff(const uint8_t* data, size_t size, ExifTagsObserver& observer)
{
    return Codecs::ExifWalker::walkTiff(data, size, reportTo(observer));
}

bool parseFile(const uint8_t* data, size_t size, ExifTagsObserver& observer)
{
    return Codecs::ExifWalker::walkFile(data, size, reportTo(observer));
}

} // namespace Images::ExifParser
