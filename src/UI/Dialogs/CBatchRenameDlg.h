// "Batch Rename": a base name and a suffix (numbers, or the date and time
// the picture was taken) for many image files, with a live preview of every
// new name.
#pragma once

#include "Images/Renamer.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QRadioButton;
class QTreeWidget;

namespace Images {
class BatchCatalogue;
}

class CBatchRenameDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 222;
    static constexpr uint32_t SINGLE_RENAME_DIALOG = 221;
    static constexpr int MAX_BASE_NAME_LENGTH = 210;

    // The images in the caller's order; their current names come from the
    // catalogue.
    CBatchRenameDlg(Images::BatchCatalogue& catalogue, const Images::RenameOptions& options,
                    const std::vector<int32_t>& imageIds, QWidget* parent = nullptr);

    const Images::RenameOptions& getOptions() const { return _options; }

    QLineEdit* baseNameBox() const { return _baseName; }
    QRadioButton* numbersRadio() const { return _numbers; }
    QRadioButton* dateTimeRadio() const { return _dateTime; }
    QTreeWidget* previewList() const { return _preview; }

    // Accepts a base name that is a valid file name; otherwise says so and
    // stays open.
    void accept() override;

private:
    void readControls();
    void updatePreview();

    Images::BatchCatalogue& _catalogue;
    Images::RenameOptions _options;
    std::vector<int32_t> _imageIds;
    QLineEdit* _baseName = nullptr;
    QRadioButton* _numbers = nullptr;
    QRadioButton* _dateTime = nullptr;
    QTreeWidget* _preview = nullptr;
};

// Runs the dialog on the remembered options; after OK they are saved, and
// the caller renames the images with them.
bool showBatchRenameDlg(Images::BatchCatalogue& catalogue, const std::vector<int32_t>& imageIds,
                        QWidget* parent = nullptr);
