// The notice of a newer version, "Update Available": the style's
// information icon, the new version's name in bold and its description
// (both plain text, as they came from the update service), a "Download Now"
// link that opens the download page in the browser, the check box "&Don't
// check for updates anymore" and "Close". The dialog beeps when it opens.
//
// "Close" stores the check box in the "Check For Updates" option; Escape and
// the title bar's close button change nothing. A download page that cannot
// be opened beeps and says "Failed to display website."; the dialog stays.
#pragma once

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

namespace Utils::UI {
class CLinkButton;
}

namespace UI {

class CUpdateAppDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t STR_FAILED_TO_DISPLAY_WEBSITE = 10176;

    explicit CUpdateAppDlg(QWidget* parent = nullptr);

    void setUpdateInfo(const QString& name, const QString& url, const QString& description);

    QLabel* nameLabel() const { return _name; }
    QLabel* descriptionLabel() const { return _description; }
    QAbstractButton* downloadButton() const;
    QCheckBox* dontCheckBox() const { return _dontCheck; }
    QPushButton* closeButton() const { return _close; }

    void OnDownloadNow();
    void OnClose();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* _name = nullptr;
    QLabel* _description = nullptr;
    Utils::UI::CLinkButton* _download = nullptr;
    QCheckBox* _dontCheck = nullptr;
    QPushButton* _close = nullptr;
    QString _url;
};

} // namespace UI
