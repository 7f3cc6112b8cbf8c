#include "Platform/DesktopApps/FileTypeHandlers.h"

#include "Platform/DesktopApps/MimeAssociations.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTypeHandlers {

namespace {

const wchar_t OPEN_VERB[] = L"open";

std::wstring toWide(const char* text)
{
    if (text == nullptr)
        return {};
    char* valid = g_utf8_make_valid(text, -1);
    glong length = 0;
    gunichar* chars = g_utf8_to_ucs4_fast(valid, -1, &length);
    std::wstring result(chars, chars + length);
    g_free(chars);
    g_free(valid);
    return result;
}

std::string toUtf8(const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == sizeof(gunichar));
    glong written = 0;
    char* bytes = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.data()), glong(text.size()), nullptr,
                                 &written, nullptr);
    if (bytes == nullptr)
        return {};
    std::string result(bytes, size_t(written));
    g_free(bytes);
    return result;
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(wint_t(x)) == std::towlower(wint_t(y));
           });
}

bool isProgramPath(const std::wstring& programKey)
{
    return !programKey.empty() && programKey.front() == L'/';
}

std::filesystem::path pathOfKey(const std::wstring& programKey)
{
    return std::filesystem::path(toUtf8(programKey)).lexically_normal();
}

// A desktop entry file the user added by its path.
bool isEntryFile(const std::filesystem::path& path)
{
    return path.extension() == ".desktop";
}

// The entry of a desktop id or of an entry file; null when it is not
// installed or cannot be read.
GDesktopAppInfo* entryOfKey(const std::wstring& programKey)
{
    if (isProgramPath(programKey))
        return g_desktop_app_info_new_from_filename(pathOfKey(programKey).c_str());
    return g_desktop_app_info_new(toUtf8(programKey).c_str());
}

// Paths are compared normalised (and never without case); desktop ids
// exactly.
bool sameProgram(const std::wstring& a, const std::wstring& b)
{
    if (isProgramPath(a) && isProgramPath(b))
        return pathOfKey(a) == pathOfKey(b);
    return a == b;
}

bool hasFileFieldCode(const std::string& token)
{
    for (const char* code : {"%f", "%F", "%u", "%U"}) {
        if (token.find(code) != std::string::npos)
            return true;
    }
    return false;
}

// A token as a reader of a command line expects it: quoted when it holds
// a blank or a shell character.
std::string displayToken(const std::string& token)
{
    if (token.find_first_of(" \t\"'\\$`") == std::string::npos)
        return token;
    char* quoted = g_shell_quote(token.c_str());
    std::string result(quoted);
    g_free(quoted);
    return result;
}

// The program and arguments of an entry's command line; false when it
// takes no file (or cannot be read).
bool commandLineOfApp(GAppInfo* app, ProgramCommand& command)
{
    const char* commandLine = g_app_info_get_commandline(app);
    if (commandLine == nullptr)
        return false;
    gchar** argv = nullptr;
    gint argc = 0;
    if (!g_shell_parse_argv(commandLine, &argc, &argv, nullptr))
        return false;
    std::string arguments;
    bool takesFile = false;
    for (gint i = 1; i < argc; ++i) {
        takesFile = takesFile || hasFileFieldCode(argv[i]);
        if (!arguments.empty())
            arguments += ' ';
        arguments += displayToken(argv[i]);
    }
    g_strfreev(argv);
    command.verb = OPEN_VERB;
    command.program = toWide(g_app_info_get_executable(app));
    command.arguments = toWide(arguments.c_str());
    return takesFile;
}

// The record of an installed desktop entry; false when its command line
// takes no file.
bool commandOfApp(GAppInfo* app, ProgramCommand& command)
{
    const char* id = g_app_info_get_id(app);
    if (id == nullptr || !commandLineOfApp(app, command))
        return false;
    command.programKey = toWide(id);
    command.identity = command.programKey;
    return true;
}

ProgramInfo infoOfApp(GAppInfo* app)
{
    ProgramInfo info;
    info.found = true;
    info.description = toWide(g_app_info_get_display_name(app));
    if (GIcon* icon = g_app_info_get_icon(app)) {
        if (gchar* text = g_icon_to_string(icon)) {
            info.icon = text;
            g_free(text);
        }
    }
    return info;
}

// What the last listing read of its entries, by desktop id: the chooser
// describes each program it has just listed, and reading an entry again
// (GIO parses it and looks for its program along the PATH) costs as much
// as listing it. Each is taken once; a new listing starts afresh.
struct ListedInfos {
    std::mutex lock;
    std::map<std::string, ProgramInfo> byID;
};

ListedInfos& listedInfos()
{
    static ListedInfos infos;
    return infos;
}

// Appends the programs of the list that the list has not yet, with what
// describes them; frees it.
void appendApps(ProgramList& list, GList* apps, std::set<std::wstring>& seen,
                std::map<std::string, ProgramInfo>& listed)
{
    for (GList* item = apps; item != nullptr; item = item->next) {
        GAppInfo* app = G_APP_INFO(item->data);
        ProgramCommand command;
        if (commandOfApp(app, command) && seen.insert(command.identity).second) {
            listed[g_app_info_get_id(app)] = infoOfApp(app);
            list.push_back(std::move(command));
        }
    }
    g_list_free_full(apps, g_object_unref);
}

std::string contentTypeOf(const std::wstring& extension)
{
    std::wstring bare = extension;
    if (!bare.empty() && bare.front() == L'.')
        bare.erase(0, 1);
    return DesktopApps::contentTypeOfExtension(toUtf8(bare));
}

// The program as GIO starts it; null with the reason when it cannot.
GAppInfo* appOf(const ProgramCommand& command, std::string& error)
{
    if (!isProgramPath(command.programKey) || isEntryFile(pathOfKey(command.programKey))) {
        GDesktopAppInfo* app = entryOfKey(command.programKey);
        if (app == nullptr)
            error = "the desktop entry \"" + toUtf8(command.programKey) + "\" is not installed";
        return app ? G_APP_INFO(app) : nullptr;
    }
    // The whole path is one quoted word; GIO adds the file ("%f"). A "%" of
    // the path is doubled, or GIO would read it as a field code.
    char* quoted = g_shell_quote(pathOfKey(command.programKey).c_str());
    std::string line;
    for (const char* c = quoted; *c; ++c) {
        line += *c;
        if (*c == '%')
            line += '%';
    }
    g_free(quoted);
    GError* gerror = nullptr;
    GAppInfo* app = g_app_info_create_from_commandline(line.c_str(), nullptr, G_APP_INFO_CREATE_NONE, &gerror);
    if (app == nullptr) {
        error = gerror ? gerror->message : "g_app_info_create_from_commandline failed";
        if (gerror)
            g_error_free(gerror);
    }
    return app;
}

} // namespace

void getOpenWithPrograms(ProgramList& list, const std::wstring& extension)
{
    const std::string type = contentTypeOf(extension);
    if (type.empty())
        return;
    std::set<std::wstring> seen;
    for (const auto& command : list)
        seen.insert(command.identity);
    std::map<std::string, ProgramInfo> listed;
    // The recommended programs, then the rest of all those for the type
    // (GIO's fallback list: all but the recommended, in the same order),
    // so that each entry is read once.
    appendApps(list, g_app_info_get_recommended_for_type(type.c_str()), seen, listed);
    appendApps(list, g_app_info_get_fallback_for_type(type.c_str()), seen, listed);
    ListedInfos& infos = listedInfos();
    std::lock_guard<std::mutex> lock(infos.lock);
    infos.byID = std::move(listed);
}

bool getOpenCommand(const std::wstring& extension, ProgramCommand& command)
{
    const std::string type = contentTypeOf(extension);
    if (type.empty())
        return false;
    GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (app == nullptr)
        return false;
    const bool found = commandOfApp(app, command);
    g_object_unref(app);
    return found;
}

bool findVerb(const ProgramList& list, const std::wstring& verb, ProgramCommand& command)
{
    for (const auto& record : list) {
        if (equalsNoCase(record.verb, verb)) {
            command = record;
            return true;
        }
    }
    return false;
}

int indexOfVerb(const std::wstring& verb, const std::vector<std::wstring>& names)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (equalsNoCase(names[i], verb))
            return int(i);
    }
    return -1;
}

bool findProgram(const ProgramList& list, const std::wstring& programKey, ProgramCommand& command)
{
    for (const auto& record : list) {
        if (sameProgram(record.programKey, programKey)) {
            command = record;
            return true;
        }
    }
    return false;
}

void addProgram(ProgramList& list, const std::filesystem::path& path)
{
    ProgramCommand command = makeProgramCommand(path);
    ProgramCommand existing;
    if (!findProgram(list, command.programKey, existing))
        list.push_back(std::move(command));
}

void removeProgram(ProgramList& list, const std::wstring& programKey)
{
    list.remove_if([&](const ProgramCommand& record) { return sameProgram(record.programKey, programKey); });
}

void removeProgramsOfFile(ProgramList& list, const std::filesystem::path& file)
{
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error))
        return;
    auto startsFile = [&](const ProgramCommand& record) {
        std::filesystem::path program;
        if (isProgramPath(record.programKey) && !isEntryFile(pathOfKey(record.programKey))) {
            program = pathOfKey(record.programKey);
        } else {
            gchar* found = g_find_program_in_path(toUtf8(record.program).c_str());
            if (found == nullptr)
                return false;
            program = found;
            g_free(found);
        }
        std::error_code ignored;
        return std::filesystem::equivalent(program, file, ignored);
    };
    list.remove_if(startsFile);
}

void removeDuplicatePrograms(ProgramList& list, const std::vector<std::wstring>& preferredVerbs, bool keepUnranked)
{
    std::map<std::wstring, std::pair<int, ProgramCommand>> best;
    for (auto& record : list) {
        int rank = indexOfVerb(record.verb, preferredVerbs);
        if (rank < 0) {
            if (!keepUnranked)
                continue;
            rank = INT_MAX;
        }
        const std::wstring identity = record.identity;
        auto found = best.find(identity);
        if (found == best.end())
            best.emplace(identity, std::make_pair(rank, std::move(record)));
        else if (rank < found->second.first)
            found->second = std::make_pair(rank, std::move(record));
    }
    list.clear();
    for (auto& entry : best)
        list.push_back(std::move(entry.second.second));
}

ProgramCommand makeProgramCommand(const std::filesystem::path& path)
{
    const std::filesystem::path normal = std::filesystem::absolute(path).lexically_normal();
    ProgramCommand command;
    if (isEntryFile(normal)) {
        // Its own command line places the file; the entry file is the key.
        command.verb = OPEN_VERB;
        if (GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(normal.c_str())) {
            commandLineOfApp(G_APP_INFO(app), command);
            g_object_unref(app);
        }
        command.programKey = toWide(normal.c_str());
        command.identity = command.programKey;
        return command;
    }
    command.verb = OPEN_VERB;
    command.program = toWide(normal.c_str());
    command.arguments = L"%f";
    command.programKey = command.program;
    long long size = 0, modified = 0;
    struct stat info {};
    if (::stat(normal.c_str(), &info) == 0) {
        size = info.st_size;
        modified = info.st_mtime;
    }
    command.identity = toWide(normal.filename().c_str()) + L" " + std::to_wstring(size) + L" " +
                       std::to_wstring(modified);
    return command;
}

ProgramInfo describeProgram(const std::wstring& programKey)
{
    ProgramInfo info;
    if (isProgramPath(programKey) && !isEntryFile(pathOfKey(programKey))) {
        const std::filesystem::path path = pathOfKey(programKey);
        std::error_code error;
        info.found = std::filesystem::is_regular_file(path, error);
        if (info.found)
            info.description = toWide(path.stem().c_str());
        return info;
    }
    if (!isProgramPath(programKey)) {
        ListedInfos& infos = listedInfos();
        std::lock_guard<std::mutex> lock(infos.lock);
        if (auto listed = infos.byID.find(toUtf8(programKey)); listed != infos.byID.end()) {
            info = std::move(listed->second);
            infos.byID.erase(listed);
            return info;
        }
    }
    GDesktopAppInfo* app = entryOfKey(programKey);
    if (app == nullptr)
        return info;
    info = infoOfApp(G_APP_INFO(app));
    g_object_unref(app);
    return info;
}

bool launchProgram(const ProgramCommand& command, const std::vector<std::filesystem::path>& files,
                   std::string& error, int* errorCode)
{
    if (errorCode)
        *errorCode = -1;
    // GIO starts programs through its launch helper, which cannot tell us
    // that the program itself failed to run: a program file must be one
    // that may be run before it is handed over.
    if (isProgramPath(command.programKey) && !isEntryFile(pathOfKey(command.programKey)) &&
        ::access(pathOfKey(command.programKey).c_str(), X_OK) != 0) {
        const int code = errno;
        error = pathOfKey(command.programKey).string() + ": " + g_strerror(code);
        if (errorCode)
            *errorCode = code;
        return false;
    }
    GAppInfo* app = appOf(command, error);
    if (app == nullptr)
        return false;
    GList* gfiles = nullptr;
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        gfiles = g_list_prepend(gfiles, g_file_new_for_path(it->c_str()));
    GError* gerror = nullptr;
    const gboolean ok = g_app_info_launch(app, gfiles, nullptr, &gerror);
    g_list_free_full(gfiles, g_object_unref);
    g_object_unref(app);
    if (ok)
        return true;
    error = gerror ? gerror->message : "g_app_info_launch failed";
    if (errorCode && gerror)
        *errorCode = gerror->code;
    if (gerror)
        g_error_free(gerror);
    return false;
}

} // namespace FileTypeHandlers
