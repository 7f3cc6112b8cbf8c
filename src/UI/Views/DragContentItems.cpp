/*
 * Turns lists of content item ids into a flat run of 32-bit values and back, and attaches them to
 * a drag's QMimeData. putContentItems stores the encoded block together with a mark;
 * getContentItems looks for both before it decodes. decode tests each length before it reads, and
 * a refused block is logged and leaves the map empty. The layout is spelled out once in encode and
 * once in decode, so the two must change together.
 */
#include "UI/Views/DragContentItems.h"

#include "Utils/Logging.h"

#include <QMimeData>
#include <QtEndian>

namespace {
// Set on the data a drag of this program carries.
const char* const LOCAL_MARK = "orvanelContentItems";
} // namespace

namespace DragContentItems {

const char* const CF_CONTENT_ITEMS = "application/x-orvanel-content-items";

namespace {

void append(QByteArray& block, uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    block.append(bytes, 4);
}

// Reads the next 32-bit value; false at the end of the block.
bool take(const QByteArray& block, qsizetype& at, uint32_t& value)
{
    if (block.size() - at < 4)
        return false;
    value = qFromLittleEndian<uint32_t>(block.constData() + at);
    at += 4;
    return true;
}

void appendHeader(QByteArray& block, int32_t sectionID, uint32_t categ, const std::vector<int32_t>& ids)
{
    append(block, uint32_t(sectionID));
    append(block, categ);
    append(block, uint32_t(ids.size()));
    for (int32_t id : ids)
        append(block, uint32_t(id));
}

bool damaged(const char* what)
{
    static const auto category = Logging::getCategory("DragContentItems::getContentItems");
    Logging::warn(category, L"Dropped content items refused: %hs", what);
    return false;
}

} // namespace

QByteArray encode(const ContentItems& items, bool flag)
{
    // The header count stands ahead of the headers, so it needs a pass of its own, and both passes
    // must skip the same empty lists. Section 5 with album page ids 10 and 11 and the flag set
    // gives 1, 1, 5, 0, 2, 10, 11: 28 bytes.
    uint32_t headers = 0;
    for (const auto& [section, lists] : items)
        headers += uint32_t(!lists.first.empty()) + uint32_t(!lists.second.empty());
    QByteArray block;
    append(block, flag ? 1 : 0);
    append(block, headers);
    for (const auto& [section, lists] : items) {
        if (!lists.first.empty())
            appendHeader(block, section, 0, lists.first);
        if (!lists.second.empty())
            appendHeader(block, section, 1, lists.second);
    }
    return block;
}

bool decode(const QByteArray& block, ContentItems& items, bool& flag)
{
    items.clear();
    qsizetype at = 0;
    uint32_t flagValue = 0;
    uint32_t headers = 0;
    if (!take(block, at, flagValue) || !take(block, at, headers))
        return damaged("shorter than its count");
    // Set before the headers are checked, so the caller's flag may have changed even when the
    // result is false.
    flag = flagValue != 0;
    for (uint32_t h = 0; h < headers; ++h) {
        uint32_t section = 0, categ = 0, count = 0;
        if (!take(block, at, section) || !take(block, at, categ) || !take(block, at, count)) {
            items.clear();
            return damaged("a header is cut short");
        }
        // The count comes from the block, so it is tested before reserve allocates for it. The
        // product is taken in 64 bits: 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
        if (uint64_t(block.size() - at) < uint64_t(count) * 4) {
            items.clear();
            return damaged("fewer ids than its header announces");
        }
        auto& lists = items[int32_t(section)];
        std::vector<int32_t>& list = categ == 0 ? lists.first : lists.second;
        if (!list.empty()) {
            items.clear();
            return damaged("a section and category appear twice");
        }
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            // The result needs no check, as the length test above proved that all the ids are
            // there.
            take(block, at, id);
            list.push_back(int32_t(id));
        }
    }
    return true;
}

void putContentItems(QMimeData* data, const ContentItems& items, bool flag)
{
    data->setData(QString::fromLatin1(CF_CONTENT_ITEMS), encode(items, flag));
    // The property sits on this QMimeData object and not among its formats, so it does not travel
    // to another program with the bytes.
    data->setProperty(LOCAL_MARK, true);
}

bool hasContentItems(const QMimeData* data)
{
    // Only the data of a drag this program started: the bytes of the type
    // in data from another program (or made up by one) are never read.
    return data != nullptr && data->property(LOCAL_MARK).toBool() &&
           data->hasFormat(QString::fromLatin1(CF_CONTENT_ITEMS));
}

bool getContentItems(const QMimeData* data, ContentItems& items, bool& flag)
{
    items.clear();
    if (!hasContentItems(data))
        return false;
    return decode(data->data(QString::fromLatin1(CF_CONTENT_ITEMS)), items, flag);
}

} // namespace DragContentItems
