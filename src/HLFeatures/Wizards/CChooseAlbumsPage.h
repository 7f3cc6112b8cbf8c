// The wizard page that chooses which albums an operation covers: every
// album, the album the main window shows with its sub-albums, or the albums
// ticked in a tree; and, where the wizard offers it, whether the images in
// the shoeboxes count too.
//
// The set of chosen sections is rebuilt each time the page is left (going
// forward, or Finish when it is the last page); only then does an empty
// tick list warn and keep the page. Going back keeps the choice without
// checking it.
//
// The album the main window shows comes from a source the program installs
// at start-up; without one, or when the window shows no album (the file
// browser, search results), "Current album" is offered disabled and a
// stored choice of it reads as "All albums" for this run.
#pragma once

#include "HLFeatures/ChooseAlbumsOptions.h"
#include "UI/Views/AlbumsTreeCtrl.h"

#include <QWizardPage>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QRadioButton;

class CChooseAlbumsPage : public QWizardPage, public AlbumsTreeCtrl::AlbumsTreeCtlObserver {
    Q_OBJECT
public:
    static constexpr int TREE_ID = 7008;

    CChooseAlbumsPage(uint32_t captionId, uint32_t helpContext, uint32_t subtitleId, uint32_t labelId,
                      bool offerShoeboxCheckBox, bool lastPage, QWidget* parent = nullptr);
    ~CChooseAlbumsPage() override;

    // Copies the category and the shoebox choice; the set is emptied.
    void setOptions(const ChooseAlbumsOptions& options);
    const ChooseAlbumsOptions& getOptions() const { return options; }

    // The section the main window shows (INVALID_ID: none). Null removes it.
    static void setCurrentAlbumSource(std::function<int32_t()> source);

    int32_t getCurrentAlbum() const { return currentAlbum; }
    uint32_t getHelpContext() const { return helpContext; }
    QRadioButton* categoryButton(int category) const { return radios[category]; }
    QCheckBox* shoeboxCheckBox() const { return shoeboxBox; }
    QLabel* label() const { return labelText; }
    AlbumsTreeCtrl* albumsTree() const { return tree; }

    void initializePage() override;
    bool validatePage() override;
    void cleanupPage() override;
    bool isComplete() const override { return true; }

    // AlbumsTreeCtrl::AlbumsTreeCtlObserver: a selection means nothing here.
    void selectionChanged(int32_t) override {}

private:
    void loadControls();
    // Takes the controls into the record; false when leaving forward with
    // nothing ticked (the warning was shown).
    bool saveControls(bool forward);
    int checkedCategory() const;
    void enableTree();

    ChooseAlbumsOptions options;
    AlbumsTreeCtrl* tree;
    QLabel* labelText;
    QRadioButton* radios[3];
    QCheckBox* shoeboxBox;
    uint32_t helpContext;
    int32_t currentAlbum;
};
