// The string ids of the web albums' messages (Utils/Strings/Publishing.inc
// and the shared ones they reuse).
#pragma once

#include <cstdint>

namespace WebAlbums {

constexpr uint32_t IDS_NOTES = 414;
constexpr uint32_t IDS_WEB_ALBUM_OPTIONS = 1600;
// The strings stand in the order of the ColorScheme values, so this id plus COLOR_GREEN (2) is
// 1673, Green.
constexpr uint32_t IDS_COLOR_GRAY = 1671; // to 1674: Gray, Black, Green, Orange
constexpr uint32_t IDS_CANT_CREATE_FILE = 10024;
constexpr uint32_t IDS_FILE_NOT_FOUND = 10025;
constexpr uint32_t IDS_CANT_DELETE_FILE = 10026;
constexpr uint32_t IDS_CANT_DELETE_FOLDER = 10027;
constexpr uint32_t IDS_CANT_RENAME_FILE = 10028;
constexpr uint32_t IDS_CANT_COPY_FILE = 10029;
constexpr uint32_t IDS_CANT_READ_FILE = 10030;
constexpr uint32_t IDS_BAD_OR_MISSING_FILE = 10031;
constexpr uint32_t IDS_CANT_MODIFY_FOLDER = 10032;
constexpr uint32_t IDS_CANT_CREATE_TEMPORARY = 10033;
constexpr uint32_t IDS_FILE_BLOCKS_ALBUM = 10034;
constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10036;
constexpr uint32_t IDS_SELECT_WEB_ALBUMS_FOLDER = 10037;
constexpr uint32_t IDS_CREATING_WEB_ALBUM = 10043;
constexpr uint32_t IDS_PREPARING_TO_CREATE_FILES = 10044;
constexpr uint32_t IDS_EXAMINING_EXISTING_FILES = 10045;
// The closing line of a run that left no photo out; IDS_WEB_ALBUM_INCOMPLETE takes its place
// otherwise.
constexpr uint32_t IDS_WEB_ALBUM_CREATED = 10051;
constexpr uint32_t IDS_HOME = 10052;
// Filled with two texts, the error's message and then its description, which may be empty.
constexpr uint32_t IDS_UNEXPECTED_ERROR = 10064;
constexpr uint32_t IDS_CREATING_FILES = 10069;
constexpr uint32_t IDS_CREATED_WITH = 10071;
constexpr uint32_t IDS_UP = 10072;
constexpr uint32_t IDS_PREVIOUS = 10073;
constexpr uint32_t IDS_NEXT = 10074;
constexpr uint32_t IDS_PAGES = 10082;
constexpr uint32_t IDS_PAGE_OF = 10083;
constexpr uint32_t IDS_FOLDER_NOT_OURS = 11000;
// Takes one file name and no count.
constexpr uint32_t IDS_PHOTO_LEFT_OUT = 13589;
// Takes the number of photos and then the list of names, in that order; the list may end in dots
// while the number counts them all.
constexpr uint32_t IDS_PHOTOS_LEFT_OUT = 13590;
constexpr uint32_t IDS_WEB_ALBUM_INCOMPLETE = 14550;

} // namespace WebAlbums
