// A photo's XMP packet (the RDF/XML that other programs write keywords,
// ratings and the like into) carried into a file written from its picture,
// made to describe the new picture. The packet is edited as text, property
// by property, so that everything else in it stays as it was written;
// prefixes are found through the namespaces they are bound to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Codecs::XmpPacket {

// Makes a packet describe a picture of width by height pixels stored
// upright: tiff:Orientation becomes 1; tiff:ImageWidth, tiff:ImageLength,
// exif:PixelXDimension and exif:PixelYDimension take the new size (where
// the packet has them, as attributes or as elements of plain text); the
// thumbnails the packet holds (xmp:Thumbnails) go, and so does the note of
// an extension (xmpNote:HasExtendedXMP), which is not carried.
std::string fitToPicture(std::string_view packet, int width, int height);

// The packet within `maxSize` bytes, giving up as much of its padding (the
// white space before its closing "<?xpacket end") as it takes; as it was
// when it fits already, or when even its whole padding is not enough.
std::string withinSize(std::string packet, size_t maxSize);

} // namespace Codecs::XmpPacket
