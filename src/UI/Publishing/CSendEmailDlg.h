// "Email Options": the size and format of the attached copies, whether the
// body lists the descriptions, the number of images and an estimate of the
// message's size, which follows every change.
//
// The caller gives the options to edit and the images before running it.
// Apply and OK save the options to the preferences; Cancel saves nothing.
#pragma once

#include "Data/Image.h"
#include "Email/EmailOptions.h"

#include <QDialog>
#include <QSize>

#include <filesystem>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Email {

class CSendEmailDlg : public QDialog {
public:
    static constexpr uint32_t IDD = 305;

    explicit CSendEmailDlg(QWidget* parent = nullptr);

    // Before exec(): the options shown, and the images (kept by the caller
    // while the dialog runs).
    void setOptions(const EmailOptions& options) { _options = options; }
    void setImages(const std::vector<Data::Image>* images);
    const EmailOptions& options() const { return _options; }

    // What the estimate gives for the images under the current options.
    struct Estimate {
        int64_t bytes = 0; // 1024 plus each image's estimated output
        bool someSentAsJpeg = false;
        bool someFileNotJpeg = false;
    };
    Estimate estimate() const;
    // "1,234 KB": kilobytes, rounded up, with the locale's grouping.
    static QString formatKilobytes(int64_t bytes);

    int exec() override;
    void accept() override;

private:
    struct ImageFacts {
        QSize size;
        std::filesystem::path fileName;
    };

    void fillControls();
    void readControls();
    void onChanged();
    void apply();

    EmailOptions _options;
    std::vector<ImageFacts> _images;
    bool _haveImages = false;
    bool _initialized = false;

    QComboBox* _size = nullptr;
    QComboBox* _quality = nullptr;
    QCheckBox* _convertToJpeg = nullptr;
    QCheckBox* _includeDescriptions = nullptr;
    QLabel* _count = nullptr;
    QLabel* _estimate = nullptr;
    QPushButton* _applyButton = nullptr;
    QPushButton* _helpButton = nullptr;
};

// Runs the dialog on the options for the images; true on OK.
bool showSendEmailDlg(EmailOptions& options, const std::vector<Data::Image>& images, QWidget* parent);

} // namespace Email
