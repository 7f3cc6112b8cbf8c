// The drag format of section items: the album page, the shoebox, the search
// results and the albums tree put the content items they drag into it, and
// the album page, its subsections, its title and the albums tree read them
// back when something is dropped.
//
// The format "application/x-orvanel-content-items" holds, little-endian,
// 32 bits each: a flag (1 when the items come from a pane that shows one
// section, 0 from the search results), the number of section headers, and
// per header {section id, category (0 album page, 1 shoebox), item count}
// followed by the content item ids. Headers come in ascending section order,
// the album page's before the shoebox's; a category without items has no
// header. User-interface thread only.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QMimeData;

namespace DragContentItems {

extern const char* const CF_CONTENT_ITEMS;

// Section id -> (album page ids, shoebox ids), each list in the order its
// ids were added.
using ContentItems = std::map<int32_t, std::pair<std::vector<int32_t>, std::vector<int32_t>>>;

QByteArray encode(const ContentItems& items, bool flag);
// False, with `items` empty, when the block is shorter than its headers
// announce or names one section and category twice.
bool decode(const QByteArray& block, ContentItems& items, bool& flag);

void putContentItems(QMimeData* data, const ContentItems& items, bool flag);
bool hasContentItems(const QMimeData* data);
// False when the data holds no such block or a damaged one.
bool getContentItems(const QMimeData* data, ContentItems& items, bool& flag);

} // namespace DragContentItems
