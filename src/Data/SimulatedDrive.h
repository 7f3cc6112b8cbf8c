// Simulated drives: a folder on a disk (not a disc) whose file "Simulated Drive
// Info.txt" makes it pass for a CD, DVD or removable drive of a given
// capacity, speed, volume label and serial number. Disc burning's simulated
// burner writes discs into such folders; Data::Drive reports the described
// type, label and serial number for them, so that the media library, backup
// and burning work in ordinary folders.
//
// The description (UTF-8, CR LF line ends, 215 to 1000 bytes):
//
//     # This file is used by the Simulated Drives system of Orvanel Photo Album.
//     # Possible Drive Types: CD; DVD; CD-R; DVD-R; Removable
//     Drive Type: CD-R
//     Capacity: 700            (mebibytes)
//     Max Speed: 16            (the burner's unit)
//     Volume Label: Photos
//     Serial Number: 1A2B-3C4D
//
// The class keeps no state. Problems of a description are logged and make
// getInfo answer false.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace Data {

class SimulatedDrive {
public:
    enum Type : int32_t {
        TYPE_CD = 0,
        TYPE_DVD = 1,
        TYPE_CD_R = 2,
        TYPE_DVD_R = 3,
        TYPE_REMOVABLE = 4,
        NUM_TYPES = 5,
    };

    static constexpr const wchar_t* INFO_FILE_NAME = L"Simulated Drive Info.txt";
    static constexpr uint64_t MEBIBYTE = 1048576;
    // The longest volume label of a disc.
    static constexpr size_t MAX_VOLUME_LABEL = 16;

    // Reads the description of the folder. False without a log line when the
    // folder is on a disc or has no description.
    static bool getInfo(const tstring& folder, int32_t& type, uint64_t& capacity,
                        int32_t& maxSpeed, tstring& volumeLabel, uint32_t& serialNumber);
    // Rewrites the description with a new label and/or serial number (null:
    // keep the one read). False when it cannot be read or written.
    static bool update(const tstring& folder, const tstring* volumeLabel,
                       const uint32_t* serialNumber);
    // False, without writing, for a label that discs cannot hold.
    static bool setVolumeLabel(const tstring& folder, const tstring& volumeLabel);
    static bool setSerialNumber(const tstring& folder, uint32_t serialNumber);
    // A fresh serial number from the current universal time.
    static uint32_t makeSerialNumber();

    // The name of a type in the description ("CD", ... "Removable").
    static const wchar_t* typeName(int32_t type);
    // The description's text, as update writes it.
    static tstring formatInfo(int32_t type, uint64_t capacity, int32_t maxSpeed,
                              const tstring& volumeLabel, uint32_t serialNumber);
    // The serial number from the time of day, as makeSerialNumber uses it.
    static uint32_t serialNumberFromTime(int year, int month, int day, int hour, int minute,
                                         int second, int milliseconds);
    // Whether a disc can carry the label as it is: 1 to 16 characters, none
    // of them a control character or one of / \ * : ; ? < > | and ".
    static bool isValidVolumeLabel(const tstring& volumeLabel);

    // A folder disc: a folder that holds a description (a simulated drive,
    // a disc burned into a folder, or one still being written). It and
    // everything below it are a disc's, never part of the disk that holds
    // the folder: the walks over the user's folders leave it out, and
    // nothing in it is catalogued or deleted as a file of that disk.
    static bool isFolderDisc(const std::filesystem::path& folder);
    // The folder disc that holds the path (the path itself when it is one),
    // or an empty path: the one function that answers it, for folders and
    // files alike. Looks at the path and every folder above it, first with
    // every link resolved (a link to a disc or into one, a chain of links, a
    // link anywhere in the path: the disc's real path is answered), then as
    // written (a link inside a disc that leads out stays the disc's).
    static std::filesystem::path folderDiscOf(const std::filesystem::path& path);
    // Where the path leads when a link in it (the path itself, or a folder
    // above) leads elsewhere; empty when it leads to itself or cannot be
    // resolved. Messages name it beside the path the user gave.
    static std::filesystem::path linkedRealPath(const std::filesystem::path& path);

private:
    // The absolute path with every link resolved; empty when it cannot be.
    static std::filesystem::path realPathOf(const std::filesystem::path& path);
};

} // namespace Data
