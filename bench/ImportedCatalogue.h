// A fresh catalogue of the photos of a folder, made by the import, for the
// benchmarks that work on catalogued photos.
#pragma once

#include "Data/DataManager.h"
#include "HLFeatures/Import/Import.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Bench {

// The images the open catalogue holds, counted in its database.
inline int64_t catalogueImageCount()
{
    Utils::DB::Recordset rows;
    rows.open(*Data::DataManager::getConnection(), L"SELECT COUNT(*) FROM Images");
    return rows.isEOF() ? 0 : rows.getInt64(0);
}

// Catalogues the photos below `source` in place into a new catalogue in
// `catalogueFolder` (emptied first) and answers their image ids in order.
inline std::vector<int32_t> importCatalogue(const std::filesystem::path& source,
                                            const std::filesystem::path& catalogueFolder)
{
    std::filesystem::remove_all(catalogueFolder);
    std::filesystem::create_directories(catalogueFolder);
    Data::theDataManager.setDatabaseFolder(catalogueFolder);
    Data::theDataManager.init(1);
    Import::ImportOptions options;
    options.chooseFolders.setFromPaths({source});
    Import::ImportedItems items;
    Import::CImport engine;
    engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, options, items);
    std::vector<int32_t> ids;
    Utils::DB::Recordset rows;
    rows.open(*Data::DataManager::getConnection(), L"SELECT image_id FROM Images ORDER BY image_id");
    for (; !rows.isEOF(); rows.moveNext())
        ids.push_back(int32_t(rows.getInt(0)));
    return ids;
}

} // namespace Bench
