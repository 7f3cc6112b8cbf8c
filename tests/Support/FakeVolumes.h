// A made-up set of mounted volumes: a mount table in the mountinfo format,
// udev's by-label and by-uuid links and the sysfs entries of block devices,
// all in files below a temp folder. While the object lives, the mount table
// and the volume table read these instead of the system's.
#pragma once

#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Testing {

class FakeVolumes {
public:
    explicit FakeVolumes(const std::filesystem::path& folder) : _folder(folder / "fake-system")
    {
        namespace fs = std::filesystem;
        _folders.byLabel = _folder / "dev/disk/by-label";
        _folders.byUUID = _folder / "dev/disk/by-uuid";
        _folders.sysBlock = _folder / "sys/class/block";
        fs::create_directories(_folders.byLabel);
        fs::create_directories(_folders.byUUID);
        fs::create_directories(_folders.sysBlock);
        writeTable();
        Utils::MountTable::setSourcePath(_folder / "mountinfo");
        Utils::VolumeTable::setDeviceFolders(_folders);
    }
    ~FakeVolumes()
    {
        Utils::MountTable::setSourcePath({});
        Utils::VolumeTable::setDeviceFolders({});
    }
    FakeVolumes(const FakeVolumes&) = delete;
    FakeVolumes& operator=(const FakeVolumes&) = delete;

    // Appends a line to the mount table. Blanks in the mount point are
    // written as the kernel writes them (\040).
    void mount(const std::string& mountPoint, const std::string& fsType, const std::string& source,
               const std::string& device = "0:99", const std::string& root = "/",
               const std::string& options = "rw,relatime")
    {
        std::string escaped;
        for (char c : mountPoint)
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        _table += std::to_string(++_id) + " 1 " + device + " " + root + " " + escaped +
                  " " + options + " shared:1 - " + fsType + " " + source + " rw\n";
        writeTable();
    }
    // Removes every line of that mount point.
    void unmount(const std::string& mountPoint)
    {
        std::string kept, line;
        std::istringstream lines(_table);
        while (std::getline(lines, line)) {
            if (line.find(" " + mountPoint + " ") == std::string::npos)
                kept += line + "\n";
        }
        _table = kept;
        writeTable();
    }
    // udev's names: the label or UUID as udev escapes it ("MY\x20STICK").
    void label(const std::string& name, const std::string& device) { link(_folders.byLabel, name, device); }
    void uuid(const std::string& name, const std::string& device) { link(_folders.byUUID, name, device); }
    // A disk and optionally one partition of it in sysfs, on a USB bus or
    // an ATA bus.
    void blockDevice(const std::string& disk, const std::string& partition, bool removableFlag,
                     bool usb)
    {
        namespace fs = std::filesystem;
        const fs::path bus = _folder / "sys/devices/pci0000:00" / (usb ? "usb1/1-1" : "ata1");
        const fs::path diskFolder = bus / "block" / disk;
        fs::create_directories(diskFolder);
        std::ofstream(diskFolder / "removable") << (removableFlag ? "1\n" : "0\n");
        fs::create_symlink(diskFolder, _folders.sysBlock / disk);
        if (partition.empty())
            return;
        fs::create_directories(diskFolder / partition);
        std::ofstream(diskFolder / partition / "partition") << "1\n";
        fs::create_symlink(diskFolder / partition, _folders.sysBlock / partition);
    }

private:
    void link(const std::filesystem::path& folder, const std::string& name, const std::string& device)
    {
        std::filesystem::create_symlink("../../" + device, folder / name);
    }
    void writeTable() { std::ofstream(_folder / "mountinfo", std::ios::trunc) << _table; }

    std::filesystem::path _folder;
    Utils::VolumeTable::DeviceFolders _folders;
    std::string _table;
    int _id = 20;
};

} // namespace Testing
