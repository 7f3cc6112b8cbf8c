/*
 * Works out which programs can open an image, offers them as a submenu and starts the chosen one
 * on the image's file. The program list is gathered afresh from the desktop and the stored choices
 * for each menu or command, then filtered and sorted by getEditors. buildMenu records the image
 * and an id-to-program map, and onCommand later reads both, so a menu command refers to the last
 * menu built and not to the pane's current image. Menu clicks, pane commands and the default
 * editor meet in runProgram, which preserves the file before launching.
 */
#include "UI/Views/ExternalEditorsManager.h"

#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/ImageGopher.h"
#include "Utils/FolderLists.h"
#include "Images/ExternalChangesMonitor.h"
#include "Platform/DesktopApps/MimeAssociations.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Views/CChooseProgramsDlg.h"
#include "UI/Views/MessageTexts.h"
#include "UI/Views/ProgramInfoCache.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>
#include <vector>

ExternalEditorsManager theExternalEditorsManager;

namespace {

using FileTypeHandlers::ProgramCommand;
using FileTypeHandlers::ProgramList;

// The first id of the range belongs to the chooser entry, so programs get 31031 to 31059, which is
// 29 ids.
constexpr uint32_t MAX_MENU_PROGRAMS = ExternalEditorsManager::ID_EXTERNAL_EDITORS_LAST -
                                       ExternalEditorsManager::ID_EXTERNAL_EDITORS_FIRST;

const wchar_t CHOICES_NODE[] = L"Choose Programs";

Preferences choicesNode()
{
    return Preferences::root().node(CHOICES_NODE);
}

// Gives the form in which keys are compared. Only keys that start with "/" are treated as paths,
// so "/usr/./bin/x" becomes "/usr/bin/x", while a desktop id passes through unchanged. The
// normalisation is lexical: the disk is not consulted and symbolic links are not resolved.
tstring normalKey(const tstring& key)
{
    if (key.empty() || key.front() != L'/')
        return key;
    return Utils::pathToText(Utils::pathFromText(key).lexically_normal());
}

std::vector<tstring> listOf(const ExternalEditorsManager::ProgramSet& set)
{
    return {set.begin(), set.end()};
}

// The extension of the image's file, with its dot.
tstring extensionOfImage(int32_t imageID)
{
    Data::Image image;
    const bool ok = Data::theDataManager.getImage(imageID, image);
    SL_ASSERT_MSG(ok, L"ok");
    return Utils::pathToText(Utils::pathFromText(image.getFileName()).extension());
}

// Falls back to the program key when no description is found, so messages always have something to
// name the program by.
tstring descriptionOf(const ProgramCommand& program)
{
    tstring description;
    std::shared_ptr<QImage> icon;
    ProgramInfoCache::getProgramInfo(program.programKey, description, icon);
    return description.empty() ? program.programKey : description;
}

void showMessage(const tstring& text)
{
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(UI::Views::IDS_PRODUCT_NAME), text,
                                       Utils::UI::MessageIcon::Exclamation);
}

} // namespace

// Two spellings of one path count as equal here, so a ProgramSet holds just the first one
// inserted, in the spelling it came with.
bool ExternalEditorsManager::ProgramLess::operator()(const tstring& a, const tstring& b) const
{
    return normalKey(a) < normalKey(b);
}

// Replaces the added and removed sets and the default with the stored ones; programs is left as it
// is, since it is not part of the record.
void ExternalEditorsManager::ProgramChoices::load()
{
    const Preferences node = choicesNode();
    added.clear();
    removed.clear();
    for (const tstring& path : FolderLists::split(node.get(L"Add", tstring())))
        added.insert(path);
    // The added list must be read first: a key found in both lists counts as added, which keeps
    // the two sets disjoint.
    for (const tstring& path : FolderLists::split(node.get(L"Remove", tstring()))) {
        if (added.count(path) == 0)
            removed.insert(path);
    }
    defaultProgram = node.get(L"Default", tstring());
}

// Writes all three values together, so a caller that wants to change one of them has to load the
// record first or the other two are overwritten.
void ExternalEditorsManager::ProgramChoices::save() const
{
    const Preferences node = choicesNode();
    Preferences::Batch batch;
    node.put(L"Add", FolderLists::join(listOf(added)));
    node.put(L"Remove", FolderLists::join(listOf(removed)));
    node.put(L"Default", defaultProgram);
}

ExternalEditorsManager::ExternalEditorsManager() : menuImageID(Data::INVALID_ID) {}

ExternalEditorsManager::~ExternalEditorsManager()
{
    // At exit the application object may be gone, and a widget must not be
    // destroyed without it.
    if (QCoreApplication::instance() == nullptr)
        (void)menu.release();
}

// Builds the list in stages: the type's programs without duplicates, then the user's additions,
// then the user's removals, and last the sort. The previous content of list is discarded.
void ExternalEditorsManager::getEditors(int32_t imageID, ProgramList& list, bool applyUserChoices)
{
    const tstring extension = extensionOfImage(imageID);
    ProgramList programs;
    FileTypeHandlers::getOpenWithPrograms(programs, extension);
    FileTypeHandlers::removeDuplicatePrograms(programs, {L"edit", L"open"}, false);
    // The album never offers itself.
    FileTypeHandlers::removeProgram(programs, Utils::fromUtf8(DesktopApps::OWN_DESKTOP_ID));
    FileTypeHandlers::removeProgramsOfFile(programs, Utils::getProgramFilePath());

    if (applyUserChoices) {
        ProgramChoices choices;
        choices.load();
        for (const tstring& path : choices.added)
            FileTypeHandlers::addProgram(programs, Utils::pathFromText(path));
        for (const tstring& key : choices.removed)
            FileTypeHandlers::removeProgram(programs, key);
        // Repeated because the user's additions were put in after the first pass and may name this
        // program's own executable.
        FileTypeHandlers::removeProgramsOfFile(programs, Utils::getProgramFilePath());
    }

    // Holds the looked-up facts beside each program, so the sort compares stored values and does
    // not query the cache at each comparison.
    struct Sorted {
        bool exists;
        tstring description;
        ProgramCommand program;
    };
    std::vector<Sorted> sorted;
    for (auto& program : programs) {
        tstring description;
        std::shared_ptr<QImage> icon;
        const bool exists = ProgramInfoCache::getProgramInfo(program.programKey, description, icon);
        sorted.push_back({exists, std::move(description), std::move(program)});
    }
    // Programs that exist come before those that don't, whatever their names; the stable sort
    // keeps entries with equal descriptions in the order they were gathered.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.exists != b.exists)
            return a.exists;
        return a.description < b.description;
    });
    list.clear();
    for (auto& entry : sorted)
        list.push_back(std::move(entry.program));
}

// Tries the stored default, then the type's default program, then the first of the list. The last
// two are saved, so a call can change the preferences. As the record is shared by all file types,
// a stored default that is not in this list is replaced by the new choice.
ProgramCommand ExternalEditorsManager::getDefaultEditor(int32_t imageID, const ProgramList& list)
{
    SL_ASSERT_MSG(!list.empty(), L"!verbers.empty()");
    ProgramChoices choices;
    choices.load();
    ProgramCommand found;
    if (!choices.defaultProgram.empty() && FileTypeHandlers::findProgram(list, choices.defaultProgram, found))
        return found;

    ProgramCommand open;
    if (FileTypeHandlers::getOpenCommand(extensionOfImage(imageID), open) &&
        FileTypeHandlers::findProgram(list, open.programKey, found)) {
        // The key is taken from the list's own entry, so that what is stored matches what was
        // offered.
        choices.defaultProgram = found.programKey;
        choices.save();
        return found;
    }
    choices.defaultProgram = list.front().programKey;
    choices.save();
    return list.front();
}

// Rebuilds the menu, its id map and the image they belong to in one go; a pointer returned by an
// earlier call is dead afterwards.
QMenu* ExternalEditorsManager::buildMenu(int32_t imageID)
{
    menuImageID = imageID;
    menuEntries.clear();
    ProgramList list;
    getEditors(imageID, list, true);

    auto newMenu = std::make_unique<QMenu>();
    newMenu->setObjectName(QStringLiteral("externalEditorsMenu"));
    // Destroys the previous menu together with its actions and their connections, so no old item
    // can fire with an id that now means another program.
    menu = std::move(newMenu);

    uint32_t commandID = ID_EXTERNAL_EDITORS_FIRST + 1;
    for (auto it = list.begin(); it != list.end();) {
        if (commandID > ID_EXTERNAL_EDITORS_LAST)
            break;
        tstring description;
        std::shared_ptr<QImage> icon;
        if (!ProgramInfoCache::getProgramInfo(it->programKey, description, icon)) {
            // Missing programs are dropped from the list too, not just from the menu, so that
            // getDefaultEditor below does not choose one of them. They use up no command id.
            it = list.erase(it);
            continue;
        }
        // The icon has to be registered under the command id before getCommandIcon can be asked
        // for it below.
        Utils::UI::theIconsManager.registerExternalCommandBitmaps(commandID, icon, true);
        QAction* action = menu->addAction(QString::fromStdWString(Utils::escapeAmpersands(description)));
        if (icon)
            action->setIcon(Utils::UI::theIconsManager.getCommandIcon(commandID, true));
        action->setData(commandID);
        // The id is captured by value because the loop goes on to change it. With the menu as
        // context object, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu.get(), [this, commandID] { onCommand(commandID); });
        menuEntries[commandID] = *it;
        ++commandID;
        ++it;
    }
    static_assert(MAX_MENU_PROGRAMS == 29);
    if (!menuEntries.empty())
        menu->addSeparator();
    QAction* choose = menu->addAction(QString::fromStdWString(Utils::StringTable::load(IDS_CHOOSE_PROGRAMS)));
    choose->setData(ID_EXTERNAL_EDITORS_FIRST);
    QObject::connect(choose, &QAction::triggered, menu.get(), [this] { onCommand(ID_EXTERNAL_EDITORS_FIRST); });

    // An empty list is skipped because getDefaultEditor requires at least one program; the menu
    // then holds just the chooser entry.
    if (!list.empty()) {
        const ProgramCommand defaultEditor = getDefaultEditor(imageID, list);
        for (const auto& [id, program] : menuEntries) {
            if (program.programKey != defaultEditor.programKey)
                continue;
            for (QAction* action : menu->actions()) {
                // The separator carries no data and reads as 0, which is outside the id range, so
                // it can't match.
                if (action->data().toUInt() == id)
                    menu->setDefaultAction(action);
            }
        }
    }
    return menu.get();
}

void ExternalEditorsManager::replacePlaceholder(QMenu& target, int32_t imageID)
{
    QAction* placeholder = nullptr;
    for (QAction* action : target.actions()) {
        if (Utils::UI::commandIdOf(action) == ID_EXTERNAL_EDITOR)
            placeholder = action;
    }
    // Returns before building, so a menu without the item leaves the last built menu and its
    // entries untouched.
    if (placeholder == nullptr)
        return;
    QMenu* editors = buildMenu(imageID);
    editors->setTitle(QString::fromStdWString(Utils::StringTable::load(IDS_EXTERNAL_EDITOR)));
    // The placeholder marks the position, so the submenu goes in before it and the placeholder is
    // taken out afterwards.
    target.insertMenu(placeholder, editors);
    target.removeAction(placeholder);
}

// Acts on menuImageID, the image the menu was built for. An id other than the chooser's must be in
// menuEntries; onPanelCommand checks this before calling.
bool ExternalEditorsManager::onCommand(uint32_t id)
{
    if (id == ID_EXTERNAL_EDITORS_FIRST) {
        if (menuImageID != Data::INVALID_ID)
            choosePrograms(menuImageID);
        return true;
    }
    const auto it = menuEntries.find(id);
    SL_ASSERT_MSG(it != menuEntries.end(), L"i != menuEntries.end()");
    // A copy, so the program stays valid even if the menu is rebuilt and menuEntries cleared while
    // it is being started.
    const ProgramCommand program = it->second;
    runProgram(menuImageID, program);
    return true;
}

void ExternalEditorsManager::openWithExternalEditor(int32_t imageID)
{
    ProgramList list;
    getEditors(imageID, list, true);
    if (list.empty()) {
        showMessage(Utils::StringTable::load(IDS_NO_EDITORS));
        return;
    }
    runProgram(imageID, getDefaultEditor(imageID, list));
}

// Gathers the type's programs without the user's choices, so the dialog also gets those the user
// has removed and can offer them again.
void ExternalEditorsManager::choosePrograms(int32_t imageID)
{
    ProgramChoices choices;
    choices.load();
    ProgramList list;
    getEditors(imageID, list, false);
    for (const auto& program : list)
        choices.programs.insert(program.programKey);

    // The dialog works on a copy, and nothing is stored unless it is accepted.
    ProgramChoices edited = choices;
    const bool accepted = chooserDialog ? chooserDialog(edited) : CChooseProgramsDlg::run(edited);
    if (!accepted)
        return;
    edited.save();
}

// Goes through three steps: fetch the file's path, preserve the file, launch. Failing to get the
// file returns false without a message from here, while a failed launch is logged and shown.
bool ExternalEditorsManager::runProgram(int32_t imageID, const ProgramCommand& program)
{
    Data::Image image;
    std::filesystem::path path;
    try {
        Data::ImageGopher gopher;
        gopher.setImage(imageID);
        gopher.setRequireActiveFile(true);
        if (gopher.fetchNextImage(image, path) != Data::ImageGopher::IMAGE_READY)
            return false;
    } catch (const Utils::Exceptions::ActivityException&) {
        return false;
    }

    // Must come before the launch, since the program may overwrite the file. If preserving fails,
    // the user decides, and any answer but Yes stops here.
    if (!Data::theDataManager.preserveImage(imageID, path)) {
        Utils::UI::ErrorDialogRequest request(Utils::formatted(Utils::StringTable::get(IDS_BACKUP_FAILED),
                                                               Utils::pathToText(path), descriptionOf(program)),
                                              UI::Views::IDS_PRODUCT_NAME, Utils::UI::MessageIcon::Exclamation);
        request.addButton(UI::Views::IDS_YES);
        request.addButton(UI::Views::IDS_NO);
        if (Utils::UI::MessageBoxService::run(request) != UI::Views::IDS_YES)
            return false;
    }

    std::string error;
    // Gives the messages below a defined value in case the launch fails without setting a code.
    int code = -1;
    if (FileTypeHandlers::launchProgram(program, {path}, error, &code)) {
        // Watched only once the program has started, as a failed launch can't lead to outside
        // changes.
        Data::theExternalChangesMonitor().addImage(imageID);
        return true;
    }
    static const auto category = Logging::getCategory("ExternalEditorsManager::runProgram");
    Logging::error(category, L"Starting \"%s\" on \"%s\" failed: code %d: %hs", program.programKey,
                   Utils::pathToText(path), code, error.c_str());
    showMessage(Utils::formatted(Utils::StringTable::get(IDS_RUN_FAILED), descriptionOf(program), code));
    return false;
}

bool ExternalEditorsManager::onPanelCommand(uint32_t id, int32_t imageID)
{
    // An id in the range without an entry, such as 31045 when the menu has three programs, is
    // swallowed as handled and does not reach onCommand, which asserts that the entry exists.
    if (isMenuCommand(id))
        return menuEntries.count(id) != 0 || id == ID_EXTERNAL_EDITORS_FIRST ? onCommand(id) : true;
    if (id != ID_EXTERNAL_EDITOR && id != ID_CHOOSE_EXTERNAL_EDITORS)
        return false;
    // Without an image the command still counts as handled, so the caller does not look for
    // another handler.
    if (imageID == Data::INVALID_ID)
        return true;
    if (id == ID_EXTERNAL_EDITOR)
        openWithExternalEditor(imageID);
    else
        choosePrograms(imageID);
    return true;
}

bool ExternalEditorsManager::onUpdatePanelCommand(uint32_t id, bool hasImage, Utils::UI::CommandState& state)
{
    if (isMenuCommand(id)) {
        state.enabled = true;
        return true;
    }
    if (id != ID_EXTERNAL_EDITOR && id != ID_CHOOSE_EXTERNAL_EDITORS)
        return false;
    state.enabled = hasImage;
    return true;
}

void ExternalEditorsManager::setChooserDialog(ChooserDialog dialog)
{
    chooserDialog = std::move(dialog);
}
