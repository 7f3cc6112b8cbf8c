// The "Tip of the Day" dialog: a welcome text and numbered tips read from a
// tips file, one tip a line, shown as HTML (CXHTMLStatic).
//
// The file is UTF-8; a line that is not valid UTF-8 is read as
// Windows-1252, so a file written the old way still loads. Lines that begin
// with a tab, a blank or ";" and empty lines are skipped; of the others the
// first is the welcome text and each further line one tip, numbered from 1.
// A line longer than MAX_LINE_CHARACTERS is read as several lines. Next
// after the last tip shows the first and Previous before the first shows the
// last. A missing file is said in the tip's place, and the tip buttons are
// then disabled. After the dialog, the caller reads tipIndex (the tip shown
// last; 0 the welcome text) and showAtStartup. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

#include <filesystem>
#include <vector>

class QCheckBox;
class QPushButton;

namespace Utils::UI {
class StaticImageCtl;
}

namespace UI::Utils {

class CXHTMLStatic;

class CXHTMLTipOfTheDayDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t STR_WELCOME = 8720;
    static constexpr uint32_t STR_DID_YOU_KNOW = 8721;
    static constexpr uint32_t STR_TIPS_FILE_MISSING = 8722;
    static constexpr uint32_t IMAGE_TIP = 8730;
    // The most characters read of a line at once; the rest is a line of
    // its own.
    static constexpr int MAX_LINE_CHARACTERS = 9997;

    CXHTMLTipOfTheDayDlg(const std::filesystem::path& tipsFile, int tipIndex,
                         QWidget* parent = nullptr);
    ~CXHTMLTipOfTheDayDlg() override;

    // The tip shown (0 the welcome text) and the check box's state; both are
    // final once the dialog has ended.
    int tipIndex = 0;
    bool showAtStartup = true;

    int tipCount() const { return _tipCount; }
    bool tipsFileFound() const { return _fileFound; }
    const tstring& tipText() const { return _tipText; }

    CXHTMLStatic* headerControl() const { return _header; }
    CXHTMLStatic* tipControl() const { return _tip; }
    QPushButton* previousButton() const { return _previous; }
    QPushButton* nextButton() const { return _next; }
    QCheckBox* startupCheckBox() const { return _startup; }

    void onNextTip();
    void onPreviousTip();

    void done(int result) override;

private:
    void readTipsFile();
    void setHeader(bool didYouKnow);
    void getTip(int index, bool allowZero);
    void showTip();

    std::filesystem::path _tipsFile;
    std::vector<tstring> _lines; // the kept lines: welcome text, then the tips
    bool _fileFound = false;
    int _tipCount = 0;
    tstring _tipText;
    ::Utils::UI::StaticImageCtl* _image = nullptr;
    CXHTMLStatic* _header = nullptr;
    CXHTMLStatic* _tip = nullptr;
    QCheckBox* _startup = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
    QPushButton* _close = nullptr;
};

} // namespace UI::Utils
