#include "Images/TagDefinitionTable.h"

#include <iterator>
#include <map>

namespace Images::TagDefinitionTable {

namespace {

const TagDefinition ROWS[] = {
    {0xA002, 30000, 0, 0},     {0xA003, 30002, 0, 0},     {0x829D, 30004, 0, 30005},
    {0x9202, 30004, 0, 30005}, {0x9201, 30008, 30010, 30009}, {0x829A, 30008, 0, 30009},
    {0x9000, 30006, 0, 0},     {0x9209, 30012, 30013, 0}, {0x9204, 30014, 0, 30015},
    {0x8827, 30016, 0, 0},     {0xA215, 30016, 0, 0},     {0x920A, 30018, 0, 30019},
    {0x010E, 30020, 0, 0},     {0x010F, 30022, 0, 0},     {0x0110, 30024, 0, 0},
    {0x0131, 30026, 0, 0},     {0x0106, 30028, 30029, 0}, {0x0112, 30030, 30031, 0},
    {0x011A, 30032, 0, 0},     {0x011B, 30034, 0, 0},     {0x0128, 30036, 30037, 0},
    {0x0132, 30038, 0, 0},     {0x9003, 30040, 0, 0},     {0x9004, 30042, 0, 0},
    {0xA001, 30044, 30045, 0}, {0x927C, 30046, 0, 0},     {0x9286, 30048, 0, 0},
    {0x8822, 30050, 30051, 0}, {0x9203, 30053, 0, 0},     {0x9205, 30052, 0, 30005},
    {0x9206, 30054, 0, 30055}, {0x9207, 30056, 30057, 0}, {0x9208, 30058, 30059, 0},
    {0xA20B, 30060, 0, 30061}, {0xA20E, 30062, 0, 0},     {0xA20F, 30064, 0, 0},
    {0xA210, 30066, 30037, 0}, {0xA217, 30068, 30069, 0}, {0xA402, 30070, 30071, 0},
    {0xA403, 30072, 30073, 0}, {0xA404, 30074, 0, 0},     {0xA405, 30076, 0, 30019},
    {0xA406, 30078, 30079, 0}, {0xA407, 30080, 30081, 0}, {0xA408, 30082, 30083, 0},
    {0xA409, 30084, 30085, 0}, {0xA40A, 30086, 30087, 0}, {0xA40C, 30088, 30089, 0},
    {0xA420, 30090, 0, 0},
};
static_assert(std::size(ROWS) == 49);

} // namespace

const TagDefinition* find(uint32_t tag)
{
    static const std::map<uint32_t, const TagDefinition*> byTag = [] {
        std::map<uint32_t, const TagDefinition*> map;
        for (const TagDefinition& row : ROWS)
            map.emplace(row.tag, &row);
        return map;
    }();
    auto it = byTag.find(tag);
    return it == byTag.end() ? nullptr : it->second;
}

} // namespace Images::TagDefinitionTable
