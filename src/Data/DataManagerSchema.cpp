// Creation of a new album database: the eleven tables of version 2.0 with
// their indexes, keys and first rows.
//
// Every id column is an INTEGER that the program assigns (nothing counts by
// itself); a primary index is the table's primary key, a plain index a
// CREATE INDEX, a key a named FOREIGN KEY without update or delete rules, so
// rows are removed children first. Texts keep their length limits and the
// columns that take no empty text refuse one.
#include "Data/DataManager.h"

#include "Data/Transaction.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "Utils/GUID.h"

namespace Data {

namespace {

constexpr uint32_t STR_ROOT_SECTION_NAME = 10004;
constexpr uint32_t STR_FIRST_TAG_NAME = 5510; // "Favorites", then 5511..5514

constexpr int32_t ROOT_SECTION_ID = 1;
constexpr int32_t FIRST_DEFAULT_TAG_ID = 100;
constexpr int32_t NUM_DEFAULT_TAGS = 5;
constexpr int32_t FIRST_USER_TAG_ID = 1000;

const char* const ALBUM_TABLES = R"SQL(
CREATE TABLE Info (
    db_version_major INTEGER NOT NULL,
    db_version_minor INTEGER NOT NULL,
    guid TEXT NOT NULL CHECK (length(guid) <= 36),
    last_image_id INTEGER NOT NULL,
    last_image_instance_id INTEGER NOT NULL,
    last_note_id INTEGER NOT NULL,
    last_section_id INTEGER NOT NULL,
    last_tag_id INTEGER NOT NULL,
    last_revision_id INTEGER NOT NULL,
    last_file_id INTEGER NOT NULL,
    last_media_id INTEGER NOT NULL
);
CREATE TABLE Images (
    image_id INTEGER NOT NULL,
    time_created INTEGER NOT NULL,
    description TEXT CHECK (length(description) <= 255),
    note TEXT,
    extended_metadata BLOB,
    create_thumbnail_failed INTEGER NOT NULL,
    active_file_id INTEGER,
    last_filename TEXT NOT NULL CHECK (length(last_filename) <= 255),
    image_origin BLOB,
    CONSTRAINT Index_Images_image_id PRIMARY KEY (image_id),
    CONSTRAINT FK_Images_active_file_id FOREIGN KEY (active_file_id) REFERENCES Files (file_id)
);
CREATE TABLE Sections (
    section_id INTEGER NOT NULL,
    name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
    note TEXT,
    title_image_id INTEGER,
    layout BLOB,
    layout_unused BLOB,
    CONSTRAINT Index_Sections PRIMARY KEY (section_id),
    CONSTRAINT FK_Sections_title_image_id FOREIGN KEY (title_image_id)
        REFERENCES ImageInstances (image_instance_id)
);
CREATE TABLE Sections2Sections (
    section_id INTEGER NOT NULL,
    sub_section_id INTEGER NOT NULL,
    next_section INTEGER,
    CONSTRAINT FK_Sections2Sections_section_id FOREIGN KEY (section_id)
        REFERENCES Sections (section_id),
    CONSTRAINT FK_Sections2Sections_sub_section_id FOREIGN KEY (sub_section_id)
        REFERENCES Sections (section_id),
    CONSTRAINT FK_Sections2Sections_next_section FOREIGN KEY (next_section)
        REFERENCES Sections (section_id)
);
CREATE INDEX Index_Sections2Sections ON Sections2Sections (section_id);
CREATE TABLE ImageInstances (
    image_instance_id INTEGER NOT NULL,
    image_id INTEGER NOT NULL,
    section_id INTEGER NOT NULL,
    CONSTRAINT Index_ImageInstances PRIMARY KEY (image_instance_id),
    CONSTRAINT FK_ImageInstances_section_id FOREIGN KEY (section_id)
        REFERENCES Sections (section_id),
    CONSTRAINT FK_ImageInstances_image_id FOREIGN KEY (image_id) REFERENCES Images (image_id)
);
CREATE INDEX Index_ImageInstances_section_id ON ImageInstances (section_id);
CREATE INDEX Index_ImageInstances_image_id ON ImageInstances (image_id);
CREATE TABLE InlineNotes (
    note_id INTEGER NOT NULL,
    section_id INTEGER NOT NULL,
    text TEXT,
    CONSTRAINT Index_InlineNotes_note_id PRIMARY KEY (note_id),
    CONSTRAINT FK_InlineNotes_section_id FOREIGN KEY (section_id) REFERENCES Sections (section_id)
);
)SQL";

const char* const TAG_TABLES = R"SQL(
CREATE TABLE Tags (
    tag_id INTEGER NOT NULL,
    parent_tag_id INTEGER,
    [order] INTEGER NOT NULL,
    name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
    CONSTRAINT Index_Tags_tag_id PRIMARY KEY (tag_id),
    CONSTRAINT FK_Tags_parent_tag_id FOREIGN KEY (parent_tag_id) REFERENCES Tags (tag_id)
);
CREATE TABLE ImageTags (
    image_id INTEGER NOT NULL,
    tag_id INTEGER NOT NULL,
    CONSTRAINT FK_ImageTags_image_id FOREIGN KEY (image_id) REFERENCES Images (image_id),
    CONSTRAINT FK_ImageTags_tag_id FOREIGN KEY (tag_id) REFERENCES Tags (tag_id)
);
CREATE INDEX Index_ImageTags_image_id ON ImageTags (image_id);
)SQL";

const char* const FILE_TABLES = R"SQL(
CREATE TABLE Revisions (
    revision_id INTEGER NOT NULL,
    image_id INTEGER NOT NULL,
    mod_creator INTEGER NOT NULL,
    mod_type INTEGER NOT NULL,
    mod_version INTEGER NOT NULL,
    mod_params BLOB,
    heavy INTEGER NOT NULL,
    date INTEGER NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    file_size INTEGER NOT NULL,
    file_sig BLOB NOT NULL CHECK (length(file_sig) = 20),
    CONSTRAINT Index_Revisions_revision_id PRIMARY KEY (revision_id),
    CONSTRAINT FK_Revisions_image_id FOREIGN KEY (image_id) REFERENCES Images (image_id)
);
CREATE TABLE Medias (
    media_id INTEGER NOT NULL,
    unique_id TEXT CHECK (length(unique_id) BETWEEN 1 AND 36),
    root_path TEXT NOT NULL CHECK (length(root_path) BETWEEN 1 AND 255),
    win32_drive_type INTEGER NOT NULL,
    volume_label TEXT NOT NULL CHECK (length(volume_label) <= 255),
    serial_number INTEGER NOT NULL,
    shell_display_name TEXT NOT NULL CHECK (length(shell_display_name) <= 255),
    shell_type_name TEXT NOT NULL CHECK (length(shell_type_name) <= 255),
    description TEXT NOT NULL CHECK (length(description) <= 255),
    date_added INTEGER NOT NULL,
    CONSTRAINT Index_Medias_media_id PRIMARY KEY (media_id),
    CONSTRAINT UK_Medias_unique_id UNIQUE (unique_id)
);
CREATE TABLE Files (
    file_id INTEGER NOT NULL,
    revision_id INTEGER NOT NULL,
    media_id INTEGER NOT NULL,
    file_path TEXT NOT NULL CHECK (length(file_path) >= 1),
    time_modified INTEGER NOT NULL,
    fixed_timestamp INTEGER NOT NULL,
    CONSTRAINT Index_Files_file_id PRIMARY KEY (file_id),
    CONSTRAINT FK_Files_revision_id FOREIGN KEY (revision_id) REFERENCES Revisions (revision_id),
    CONSTRAINT FK_Files_media_id FOREIGN KEY (media_id) REFERENCES Medias (media_id)
);
)SQL";

// The columns that point at a row of another table and by which rows are
// looked up or removed one image at a time. Without an index, removing a
// file row makes the engine's key check read every image, and removing an
// image reads every revision and every file. The indexes change no column
// and no row: a program that does not know them reads and writes the file
// as before, and the engine keeps them up to date whoever writes. Linking a
// subsection finds its predecessor by parent and successor: without its
// index that reads every child of the parent.
const char* const LOOKUP_INDEXES = R"SQL(
CREATE INDEX IF NOT EXISTS Index_Images_active_file_id ON Images (active_file_id);
CREATE INDEX IF NOT EXISTS Index_Revisions_image_id ON Revisions (image_id);
CREATE INDEX IF NOT EXISTS Index_Files_revision_id ON Files (revision_id);
CREATE INDEX IF NOT EXISTS Index_Sections2Sections_next_section ON Sections2Sections (section_id, next_section);
)SQL";

const wchar_t* const LOOKUP_INDEX_NAMES[] = {L"Index_Images_active_file_id",
                                             L"Index_Revisions_image_id",
                                             L"Index_Files_revision_id",
                                             L"Index_Sections2Sections_next_section"};

void createTagTables(Utils::DB::Connection& connection)
{
    connection.executeScript(TAG_TABLES);
    Utils::DB::Command insert(connection);
    for (int32_t i = 0; i < NUM_DEFAULT_TAGS; ++i) {
        insert.create(
            L"INSERT INTO Tags (tag_id, parent_tag_id, [order], name) VALUES (?, NULL, ?, ?)");
        insert.addIntParameter(FIRST_DEFAULT_TAG_ID + i);
        insert.addIntParameter(i + 1);
        insert.addStringParameter(Utils::StringTable::load(STR_FIRST_TAG_NAME + i));
        SL_ASSERT(insert.execute() == 1);
    }
}

void createFileTables(Utils::DB::Connection& connection)
{
    connection.executeScript(FILE_TABLES);
}

} // namespace

// Creates the file at `path` (which must not exist) with the whole schema and
// its first rows, in one transaction. The counters are still at their start
// values: the root section takes id 1, the default tags 100 to 104, and the
// Info row records each counter's value minus 1.
void DataManager::createDatabase(const std::filesystem::path& path)
{
    auto db = std::make_shared<Utils::DB::Connection>();
    db->open(path, Utils::DB::Connection::OpenMode::CreateIfMissing);
    db->executeScript("PRAGMA foreign_keys = ON;");

    Transaction transaction(db);
    db->executeScript(ALBUM_TABLES);

    createTagTables(*db);
    nextTagID = FIRST_USER_TAG_ID;
    createFileTables(*db);
    db->executeScript(LOOKUP_INDEXES);

    SL_ASSERT(nextSectionID == ROOT_SECTION_ID);
    Utils::DB::Command command(*db);
    command.create(L"INSERT INTO Sections (section_id, name) VALUES (?, ?)");
    command.addIntParameter(ROOT_SECTION_ID);
    command.addStringParameter(Utils::StringTable::load(STR_ROOT_SECTION_NAME));
    SL_ASSERT(command.execute() == 1);
    nextSectionID = ROOT_SECTION_ID + 1;

    tstring sql = L"INSERT INTO Info (db_version_major, db_version_minor, guid";
    tstring markers = L"?, ?, ?";
    for (const IDCounter& counter : idCounters) {
        sql += L", ";
        sql += counter.infoColumn;
        markers += L", ?";
    }
    sql += L") VALUES (" + markers + L")";
    command.create(sql);
    command.addIntParameter(int32_t(CUR_DB_VERSION >> 16));
    command.addIntParameter(int32_t(CUR_DB_VERSION & 0xFFFF));
    command.addStringParameter(Utils::OLE::createGUIDString());
    for (const IDCounter& counter : idCounters)
        command.addIntParameter(*counter.value - 1);
    SL_ASSERT(command.execute() == 1);

    transaction.commit();
    db->close();
}

// A catalogue made before the lookup indexes existed gains them when it is
// opened, in one transaction (all of them or none); one that has them is
// not written to. Making them reads each table once: a few seconds at a
// million images, the first time only.
void DataManager::addLookupIndexes()
{
    bool missing = false;
    for (const wchar_t* name : LOOKUP_INDEX_NAMES) {
        Utils::DB::Recordset recSet;
        recSet.open(*connection, tstring(L"SELECT 1 FROM sqlite_master WHERE type='index' AND name='") +
                                     name + L"'");
        missing = missing || recSet.isEOF();
        recSet.close();
    }
    if (!missing)
        return;
    auto category = Logging::getCategory("DataManager::init");
    Logging::info(category, L"Adding the catalogue's lookup indexes");
    // A catalogue that cannot take them (a full disk) opens and works as
    // before, only slower; the next start tries again.
    try {
        Transaction transaction(connection);
        connection->executeScript(LOOKUP_INDEXES);
        transaction.commit();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't add the lookup indexes");
    }
}

} // namespace Data
