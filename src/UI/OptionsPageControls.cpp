/*
 * Small helpers shared by option pages: they load text, build labels and check boxes, and create
 * the folder a user typed. The widgets are made with the page as parent, so Qt deletes them with
 * it and callers must not.
 */
#include "UI/OptionsPageControls.h"

#include "UI/Utils/DialogHelpers.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace Options::PageControls {

namespace {
constexpr uint32_t STR_OPTIONS_PAGE_CONTROLS_APP_TITLE = 128;
constexpr uint32_t STR_CANT_CREATE_FOLDER = 10036;
} // namespace

QString text(uint32_t id)
{
    return QString::fromStdWString(Utils::StringTable::load(id));
}

QLabel* sectionLabel(const QString& text, QWidget* page)
{
    auto* label = new QLabel(text, page);
    Utils::UI::makeFontBold(label);
    return label;
}

QCheckBox* checkBox(const QString& text, bool checked, QWidget* page)
{
    auto* box = new QCheckBox(text, page);
    // Set before the caller gets the box, so the initial state can't trigger a handler the caller
    // connects later.
    box->setChecked(checked);
    return box;
}

bool makeTypedFolder(QLineEdit* edit)
{
    static const auto category = Logging::getCategory("Options::PageControls::makeTypedFolder");
    const tstring folder = edit->text().toStdWString();
    try {
        // Empty input is thrown into the handler below, so it is logged and reported in the same
        // way as a folder that can't be created.
        if (folder.empty())
            throw Utils::Exceptions::SLException(L"makeTypedFolder: no folder given");
        Utils::createDirectoryPath(Utils::pathFromText(folder));
        return true;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't create the folder");
        Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_OPTIONS_PAGE_CONTROLS_APP_TITLE),
                                           Utils::formatted(Utils::StringTable::get(STR_CANT_CREATE_FOLDER), folder),
                                           Utils::UI::MessageIcon::Exclamation);
        // Puts the user back in the field with the text selected, ready to be typed over. The
        // false result tells the caller that there is no usable folder yet.
        edit->setFocus();
        edit->selectAll();
        return false;
    }
}

} // namespace Options::PageControls
