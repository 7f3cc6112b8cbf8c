// "Refresh Images Wizard": a welcome page and the album choice, which ends
// the wizard. The caller hands the options in and takes them back after
// Finish.
#pragma once

#include "HLFeatures/Refresh/RefreshImagesOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseAlbumsPage;

class CRefreshImagesWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1 };
    static constexpr uint32_t HELP_CONTEXT = 450;

    explicit CRefreshImagesWizard(QWidget* parent = nullptr);

    void setOptions(const RefreshImagesOptions& options);
    const RefreshImagesOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }

protected:
    void collectOptions() override;

private:
    RefreshImagesOptions options;
    CChooseAlbumsPage* albums;
};
