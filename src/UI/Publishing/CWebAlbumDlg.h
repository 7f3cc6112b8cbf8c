// "Web Album Options": the sheet on which the user confirms a web album's
// options before it is made, with the pages General (where the album goes,
// the home page, the browser and the upload), Appearance (pages and colour
// scheme) and Images (thumbnails and large images). The sheet works on a
// copy of the options shared by its pages; OK and Apply write them to the
// preferences, Cancel keeps what an earlier Apply saved.
#pragma once

#include "UI/Utils/CPropertyPage.h"
#include "UI/Utils/CTreePropSheet.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Utils::UI {
class AcceleratedSpinBox;
}

namespace WebAlbums {

using OptionsPtr = std::shared_ptr<WebAlbumOptions>;

class CWebAlbumPage : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    CWebAlbumPage(const tstring& caption, uint32_t dialogID) : CPropertyPage(caption), dialogID(dialogID) {}
    void setOptions(const OptionsPtr& options) { this->options = options; }
    uint32_t getDialogID() const { return dialogID; }

    // Takes the values and writes the options to the preferences.
    bool onApply() override;

protected:
    // The controls' values into the options; false keeps the page shown.
    virtual bool takeValues() = 0;
    // A change by the user, once the controls are filled.
    void changed();

    OptionsPtr options;
    bool ready = false;

private:
    uint32_t dialogID;
};

class CWebAlbumGeneralDlg : public CWebAlbumPage {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 1610;
    CWebAlbumGeneralDlg();
    void onInitPage() override;
    bool onKillActive() override { return takeValues(); }

protected:
    bool takeValues() override;

private:
    void browse();
    void editFtpSettings();

    QLineEdit* folder;
    QPushButton* browseButton;
    QLabel* subfolder;
    QLineEdit* homeURL;
    QCheckBox* openInBrowser;
    QCheckBox* uploadToFTP;
    QPushButton* ftpSettings;
};

class CWebAlbumAppearanceDlg : public CWebAlbumPage {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 1660;
    CWebAlbumAppearanceDlg();
    void onInitPage() override;
    bool onKillActive() override { return takeValues(); }

protected:
    bool takeValues() override;

private:
    void enablePages();

    QCheckBox* splitIntoPages;
    QLabel* perPageLabel;
    Utils::UI::AcceleratedSpinBox* thumbnailsPerPage;
    QCheckBox* placeSubalbumsFirst;
    QComboBox* colorScheme;
};

class CWebAlbumImagesDlg : public CWebAlbumPage {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 1630;
    CWebAlbumImagesDlg();
    void onInitPage() override;
    bool onKillActive() override { return takeValues(); }

protected:
    bool takeValues() override;

private:
    void enableLargeImages();

    Utils::UI::AcceleratedSpinBox* thumbnailsPerRow;
    QComboBox* thumbnailSize;
    QComboBox* thumbnailQuality;
    QCheckBox* includeLargeImages;
    QLabel* largeSizeLabel;
    QComboBox* largeSize;
    QLabel* largeQualityLabel;
    QComboBox* largeQuality;
};

class CWebAlbumDlg : public Utils::UI::TreePropSheet::CTreePropSheet {
    Q_OBJECT
public:
    explicit CWebAlbumDlg(QWidget* parent = nullptr);

    // A new shared copy of the options for the three pages.
    void setOptions(const WebAlbumOptions& options);
    const WebAlbumOptions& getOptions() const { return *options; }

    // Shows the sheet modally on a copy of the options; on OK the copy
    // (saved by then) is assigned back and the result is true.
    static bool editInDialog(WebAlbumOptions& options, QWidget* parent);

private:
    OptionsPtr options;
    CWebAlbumGeneralDlg* general;
    CWebAlbumAppearanceDlg* appearance;
    CWebAlbumImagesDlg* images;
};

} // namespace WebAlbums
