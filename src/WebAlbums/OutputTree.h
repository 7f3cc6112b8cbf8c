// A web album planned in memory before anything is written: its folders
// (Directory) and its files of three kinds: text pages (ConstructedFile),
// copies of files that ship with the program (CopiedFile) and converted
// images (ImageFile). The builder pairs each planned file with what the
// album folder already holds and asks a file to write itself only where
// nothing on disk can be reused.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Utils/Buffer.h"
#include "Utils/VirtualDirectory.h"
#include "Utils/VirtualFile.h"
#include "WebAlbums/ExistingFiles.h"

#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Data {
class Image;
}
namespace Utils {
struct VolumeTimes;
}

namespace WebAlbums {

class Directory : public Utils::VirtualDirectory {
public:
    // "fileslist.dat" and "ftp_files.dat" are taken from the start.
    explicit Directory(const std::filesystem::path& fullPath);

    // Assertion checks: the file is a GeneratedFile, the folder a Directory.
    void addFile(Utils::VirtualFile* file, const tstring& requestedName) override;
    void addSubdirectory(Utils::VirtualDirectory* directory, const tstring& requestedName) override;

    // The existing folder paired with this one; null until matching pairs it.
    ExistingDirectory* matchedExisting = nullptr;
    // The bytes of the record file this folder holds on disk now (what was
    // read, or what the build wrote when it made the folder), so that an
    // unchanged record file is not written again.
    Utils::Buffer recordOnDisk;
    bool haveRecordOnDisk = false;
};

class GeneratedFile : public Utils::VirtualFile {
public:
    using Utils::VirtualFile::VirtualFile;

    // The record of the file as it now lies on disk (kind, size, modified
    // time and what it was made from: for an image, the source its
    // conversion read, not the one it was planned for); null when the file
    // is missing. The
    // volume's time rules, when given, spare looking them up.
    virtual std::unique_ptr<ExistingFile> createExistingItem(const Utils::VolumeTimes* volume = nullptr) const = 0;
    // Progress units: 1 when a file on disk is reused, otherwise what
    // writing it weighs. Computed once.
    int32_t getCost();
    // Writes the file at its full path; false when it cannot be made (an
    // image whose source cannot be read), after the error was reported.
    virtual bool write() = 0;

    // factor x max(bytes / 10000, 1).
    static int32_t scaledCost(int64_t bytes, int32_t factor);

    ExistingFile* matchedExisting = nullptr;
    bool done = false;
    // The record of a file of the last build that now stands in its place
    // (left where it was or moved there): it still describes the file.
    std::unique_ptr<ExistingFile> reusedRecord;

protected:
    virtual int32_t computeCost() = 0;

private:
    int32_t cost = -1;
};

class ConstructedFile : public GeneratedFile {
public:
    using GeneratedFile::GeneratedFile;

    // Every line end becomes CR LF; stored as UTF-8 without a byte-order
    // mark. An empty text gives an empty file.
    void setText(const tstring& text);
    const Utils::Buffer& getContent() const { return content; }

    std::unique_ptr<ExistingFile> createExistingItem(const Utils::VolumeTimes* volume = nullptr) const override;
    bool write() override;

protected:
    int32_t computeCost() override;

private:
    Utils::Buffer content;
};

class CopiedFile : public GeneratedFile {
public:
    CopiedFile(Utils::VirtualDirectory* parent, const std::filesystem::path& source)
        : GeneratedFile(parent), source(source)
    {
    }
    const std::filesystem::path& getSource() const { return source; }

    std::unique_ptr<ExistingFile> createExistingItem(const Utils::VolumeTimes* volume = nullptr) const override;
    bool write() override;

protected:
    int32_t computeCost() override;

private:
    std::filesystem::path source;
};

class ImageFile : public GeneratedFile {
public:
    ImageFile(Utils::VirtualDirectory* parent, int32_t imageID, const ImageOutputOptions& options)
        : GeneratedFile(parent), imageID(imageID), options(options)
    {
    }
    int32_t getImageID() const { return imageID; }
    const ImageOutputOptions& getOptions() const { return options; }

    // The size the file gets from the image's current revision under its
    // options (what a page states).
    QSize getOutputSize() const;
    // The current revision's size, as the output sizes are planned from it.
    QSize getSourceSize() const;
    // Progress units of fetching the image's source, computed once.
    int32_t getReadCost();
    // Lends the source file for one write; an empty path takes it back.
    void setSource(const std::filesystem::path& path) { imagePath = path; }
    // What the file on disk was made from, once it was written (its record
    // names it); unknown before.
    void setMadeFrom(const ImageSource& source) { madeFrom = source; }
    // The source that the image's current revision gives now (the image, its
    // current revision and that revision's signature): a file made from
    // anything else is not this image as it is.
    static ImageSource currentSource(int32_t imageID);
    // The same for an image record at hand (the gopher's answer).
    static ImageSource sourceOf(const Data::Image& image);

    std::unique_ptr<ExistingFile> createExistingItem(const Utils::VolumeTimes* volume = nullptr) const override;
    // Converts the lent source on the calling thread (the builder converts
    // on the pool instead). A source that cannot be read or converted is
    // reported as an ignorable 10031; a file that cannot be written as a
    // fatal 10024.
    bool write() override;

protected:
    int32_t computeCost() override;

private:
    // The output size and the estimated bytes under the options.
    void plan(QSize& size, int64_t& estimatedBytes) const;

    int32_t imageID;
    ImageOutputOptions options;
    std::filesystem::path imagePath;
    ImageSource madeFrom;
    int32_t readCost = -1;
};

} // namespace WebAlbums
