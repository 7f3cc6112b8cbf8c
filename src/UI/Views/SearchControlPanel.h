// The search criteria form: where to search, a text and the fields it is
// sought in, a date range, and tags with a tag filter mode. It reads and
// writes the program's search options record; a search hands that record
// to the catalogue and passes the results to its observer (the main
// controller), which shows them in the search results pane.
//
// Dates are the catalogue's kind of number: local wall-clock seconds
// counted without any time zone, From at 00:00:00 and To at 23:59:59 of the
// chosen days. User-interface thread only.
#pragma once

#include "Data/DataManager.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/TagsCtrl.h"

#include <QDate>
#include <QScrollArea>

#include <cstdint>
#include <memory>
#include <set>

class QCheckBox;
class QDateEdit;
class QFrame;
class QPushButton;
class QRadioButton;

namespace Utils::UI {
class CDlgEditCtl;
class CGroupWithCheckBox;
}

class SearchControlPanel : public QScrollArea,
                           public TagsCtrl::TagsFilterObserver,
                           public Data::DataManager::DataManagerObserver,
                           public Utils::UI::CommandTarget {
public:
    class SearchControlPanelObserver {
    public:
        // The results are handed over with the call.
        virtual void searchRequested(SearchControlPanel* panel, std::unique_ptr<Data::DataSearcherResults> results,
                                     int filterMode, const std::set<int32_t>& tagIDs) = 0;
        virtual void panelDestroyed(SearchControlPanel* panel) = 0;

    protected:
        ~SearchControlPanelObserver() = default;
    };

    static constexpr uint32_t ID_SEARCH = 3003;
    static constexpr uint32_t ID_CLEAR = 3004;
    static constexpr uint32_t ID_CLEAR_TAGS = 5536;
    static constexpr int TAGS_CTRL_ID = 100;

    SearchControlPanel();
    ~SearchControlPanel() override;

    // Builds the form, registers with the catalogue and fills the form
    // from the record.
    bool create(QWidget* parent, int id);
    // Stops following the catalogue (the main window closes).
    void unregister();

    void setObserver(SearchControlPanelObserver* observer) { this->observer = observer; }
    SearchControlPanelObserver* getObserver() const { return observer; }

    // The section shown in the main window: the scope of "current album".
    void setCurrentSection(int32_t sectionID);

    // The record exchange.
    void readForm();
    void fillForm();

    void search();
    void clear();
    void clearTags();

    // The catalogue's numbers of the bounds of a day, and back.
    static int64_t dayStart(const QDate& date);
    static int64_t dayEnd(const QDate& date);
    static QDate dateOf(int64_t seconds);

    // The controls, for the view and tests.
    TagsCtrl* getTagsCtrl() const { return tagsCtrl; }
    QRadioButton* allAlbumsButton() const { return allAlbums; }
    QRadioButton* currentAlbumButton() const { return currentAlbum; }
    QCheckBox* includeSubalbumsBox() const { return includeSubalbums; }
    Utils::UI::CDlgEditCtl* textBox() const { return text; }
    Utils::UI::CGroupWithCheckBox* dateGroup() const { return date; }
    QDateEdit* fromPicker() const { return dateFrom; }
    QDateEdit* toPicker() const { return dateTo; }

    // TagsFilterObserver
    void tagsFilterChanged() override;
    // DataManagerObserver
    void onSectionChanged(const Data::Section& section) override;
    // CommandTarget
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

private:
    void buildForm();
    void updateSubalbumsEnabled();

    SearchControlPanelObserver* observer = nullptr;
    TagsCtrl* tagsCtrl = nullptr;
    QRadioButton* allAlbums = nullptr;
    QRadioButton* currentAlbum = nullptr;
    QCheckBox* includeSubalbums = nullptr;
    QCheckBox* includeShoeboxes = nullptr;
    Utils::UI::CDlgEditCtl* text = nullptr;
    QCheckBox* inImages = nullptr;
    QCheckBox* inAlbums = nullptr;
    QCheckBox* inTags = nullptr;
    QCheckBox* inFilenames = nullptr;
    Utils::UI::CGroupWithCheckBox* date = nullptr;
    QDateEdit* dateFrom = nullptr;
    QDateEdit* dateTo = nullptr;
    QPushButton* searchButton = nullptr;
    bool registered = false;
};
