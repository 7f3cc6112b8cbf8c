// "FTP Settings" on the offscreen platform: first start, the port's bounds,
// the one-time deletion, Cancel saving nothing, the TLS warning, where the
// password is kept; and the password prompt of an upload.
#include "Support/KeyringSession.h"
#include "Support/Screenshot.h"
#include "UI/Publishing/CFTPPasswordDlg.h"
#include "UI/Publishing/CFTPSettingsDlg.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPPasswords.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using FTP::CFTPSettingsDlg;
using FTP::FTPSettings;

// Drives the FTP settings dialog and the password prompt through their named child widgets, then
// checks what reached the preferences and the password store. The settings dialog is opened
// through run(), which loads the stored settings into a new dialog and hands it to a callback once
// exec() is running; the callback has to end the dialog, or exec() does not return. Results are
// read back with a new FTPSettings or straight from the /FTP preferences node. SetUp() points the
// session bus at a missing address and drops held passwords, so a password lasts only as long as
// the process keeps it.
template <typename T>
T* child(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    // An ASSERT needs a void function, so a missing widget is recorded here under its object name
    // and null is returned.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class FTPSettingsDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        // No desktop keyring unless a test brings its own.
        setenv("DBUS_SESSION_BUS_ADDRESS", Testing::KeyringSession::missingBusAddress().c_str(), 1);
        // Held passwords belong to the process and not to a dialog, so one typed in an earlier
        // test would otherwise fill the box in the next.
        FTP::FTPPasswords::forgetHeld();
    }

    // Opens the dialog on the stored settings; `drive` gets it once shown.
    int run(const std::function<void(CFTPSettingsDlg&)>& drive)
    {
        // A new dialog for each call means that what a second run shows comes from the preferences
        // or the held password, not from leftover widget state.
        CFTPSettingsDlg dialog;
        FTPSettings settings;
        settings.load();
        dialog.setSettings(settings);
        dialog.setSubdirectory(L"Summer Album");
        // The timer is queued before exec() but cannot fire until exec() runs its event loop, so
        // `drive` gets a dialog that is already shown. Capturing by reference works because exec()
        // blocks until `drive` has ended the dialog.
        QTimer::singleShot(0, &dialog, [&] { drive(dialog); });
        return dialog.exec();
    }

    static void type(QWidget& dialog, const char* name, const QString& text)
    {
        auto* edit = child<QLineEdit>(dialog, name);
        // With the old text selected, the first key replaces it; without this the new text would
        // be added to the stored one.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(FTPSettingsDlgTest, FirstStartShowsTheDefaults)
{
    run([](CFTPSettingsDlg& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "server")->text(), "");
        EXPECT_EQ(child<QLineEdit>(dialog, "port")->text(), "21");
        EXPECT_EQ(child<QLineEdit>(dialog, "userName")->text(), "");
        EXPECT_EQ(child<QLineEdit>(dialog, "password")->text(), "");
        EXPECT_EQ(child<QLineEdit>(dialog, "password")->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(child<QCheckBox>(dialog, "passive")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(dialog, "useTls")->isChecked());
        EXPECT_EQ(child<QLineEdit>(dialog, "baseDirectory")->text(), "/photos");
        EXPECT_FALSE(child<QCheckBox>(dialog, "deleteBaseDirectory")->isChecked());
        EXPECT_EQ(child<QLabel>(dialog, "subdirectory")->text(), "Summer Album");
        // isHidden() reads the label's own hidden flag, while isVisible() would also depend on
        // whether its parents are showing.
        EXPECT_TRUE(child<QLabel>(dialog, "tlsWarning")->isHidden());
        EXPECT_EQ(child<QLabel>(dialog, "passwordStore")->text().toStdWString(), Utils::StringTable::load(11102));
        EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
        // TLS starts checked, so one click turns it off; the warning has to appear at once,
        // without OK.
        child<QCheckBox>(dialog, "useTls")->click();
        EXPECT_FALSE(child<QLabel>(dialog, "tlsWarning")->isHidden());
        EXPECT_EQ(child<QLabel>(dialog, "tlsWarning")->text().toStdWString(), Utils::StringTable::load(11104));
        Testing::saveScreenshot(dialog, QStringLiteral("CFTPSettingsDlg-without-TLS"));
        dialog.reject();
    });
}

TEST_F(FTPSettingsDlgTest, ThePortIsHeldToItsRange)
{
    // 70000 ends as the upper bound 65535 and 0 as the lower bound 1, while 2121 and 65535 are in
    // range and stored as typed.
    const std::pair<const char*, int> cases[] = {{"70000", 65535}, {"0", 1}, {"", 1}, {"2121", 2121}, {"65535", 65535}};
    for (const auto& [typed, stored] : cases) {
        // A structured binding cannot portably be captured by name in C++17, so the init-capture
        // copies it.
        run([typed = typed](CFTPSettingsDlg& dialog) {
            type(dialog, "port", QString::fromLatin1(typed));
            child<QPushButton>(dialog, "okButton")->click();
        });
        // The fallback -1 lies outside the range, so a port that was never stored cannot pass for
        // a stored one.
        EXPECT_EQ(Preferences(L"/FTP").getInt(L"Port", -1), stored) << typed;
    }
    // Text that is not wholly a number falls to the lower bound: "12ab" gives 1, not the 12 it
    // begins with.
    EXPECT_EQ(FTPSettings::clampPortText(L"12ab"), 1);
    EXPECT_EQ(FTPSettings::clampPortText(L"-5"), 1);
}

TEST_F(FTPSettingsDlgTest, OkSavesEverythingButThePasswordAndCancelNothing)
{
    const std::string secret = "Dialog Secret 99";
    run([&](CFTPSettingsDlg& dialog) {
        type(dialog, "server", "ftp.example.org");
        type(dialog, "userName", "alice");
        type(dialog, "password", QString::fromStdString(secret));
        // Passive mode and TLS start on and the deletion starts off, so each click moves a flag
        // away from its default. A flag that was not saved would come back with its default and
        // fail below.
        child<QCheckBox>(dialog, "passive")->click();
        child<QCheckBox>(dialog, "useTls")->click();
        child<QCheckBox>(dialog, "deleteBaseDirectory")->click();
        child<QPushButton>(dialog, "okButton")->click();
    });
    FTPSettings saved;
    saved.load();
    EXPECT_EQ(saved.server, L"ftp.example.org");
    EXPECT_EQ(saved.userName, L"alice");
    EXPECT_FALSE(saved.passive);
    EXPECT_FALSE(saved.useTls);
    EXPECT_TRUE(saved.deleteBaseDirectory);
    // The fallback "none" tells an absent key from one stored with an empty password.
    EXPECT_EQ(Preferences(L"/FTP").get(L"Password", L"none"), L"none");
    // Held for this run (no keyring here), so the dialog shows it again.
    const auto held = FTP::FTPPasswords::lookup(saved);
    EXPECT_EQ(held.source, FTP::FTPPasswords::Source::Found);
    EXPECT_EQ(Utils::toUtf8(held.password), secret);
    const auto config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME"));
    // Searching the raw bytes of the files below the configuration folder finds the password in
    // plain text under whatever key or file it was written. XDG_CONFIG_HOME has to be set for the
    // test run.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
    }
    run([](CFTPSettingsDlg& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "password")->text(), "Dialog Secret 99");
        type(dialog, "server", "changed.example.org");
        // The first run stored this flag as true, so the click clears it; finding it still true
        // afterwards shows that Cancel dropped the change.
        child<QCheckBox>(dialog, "deleteBaseDirectory")->click();
        child<QPushButton>(dialog, "cancelButton")->click();
    });
    FTPSettings after;
    after.load();
    EXPECT_EQ(after.server, L"ftp.example.org");
    EXPECT_TRUE(after.deleteBaseDirectory);
}

// After a restart without a keyring the password box is empty: OK after
// changing the login keeps no empty password, so the upload asks.
TEST_F(FTPSettingsDlgTest, AChangedLoginWithAnEmptyPasswordBoxKeepsNoPassword)
{
    run([](CFTPSettingsDlg& dialog) {
        type(dialog, "server", "ftp.example.org");
        type(dialog, "userName", "alice");
        child<QPushButton>(dialog, "okButton")->click();
    });
    // The changes add up, because each run saves: the server changes on a login that already has
    // port 2121, and the user name on one that has both. Each step thus differs from the last
    // saved login in one field.
    const std::pair<const char*, const char*> changes[] = {{"port", "2121"}, {"server", "other.example.org"},
                                                           {"userName", "bob"}};
    for (const auto& [field, value] : changes) {
        FTP::FTPPasswords::forgetHeld(); // the program started again
        run([field = field, value = value](CFTPSettingsDlg& dialog) {
            EXPECT_EQ(child<QLineEdit>(dialog, "password")->text(), "");
            type(dialog, field, QString::fromLatin1(value));
            child<QPushButton>(dialog, "okButton")->click();
        });
        FTPSettings saved;
        saved.load();
        // The lookup uses the reloaded settings and so asks for the changed login, not the earlier
        // one.
        EXPECT_EQ(FTP::FTPPasswords::lookup(saved).source, FTP::FTPPasswords::Source::Missing) << field;
    }
}

// The certificate-authority file: shown, chosen with a file chooser, kept
// as "CA File", and only of use with TLS.
TEST_F(FTPSettingsDlgTest, TheCertificateAuthorityFileIsChosenAndKept)
{
    // Written straight to the preferences, so the text shown below can only have come from the
    // stored key.
    Preferences(L"/FTP").put(L"CA File", L"/etc/ssl/private-ca.pem");
    const auto certificate = std::filesystem::path(std::getenv("HOME")) / "server-cert.pem";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the chooser is asked to take it.
    std::ofstream(certificate) << "-----BEGIN CERTIFICATE-----\n";
    run([&](CFTPSettingsDlg& dialog) {
        auto* caFile = child<QLineEdit>(dialog, "caFile");
        EXPECT_EQ(caFile->text(), "/etc/ssl/private-ca.pem");
        EXPECT_TRUE(caFile->isEnabled());
        // The chooser opens on the file named; the user picks another.
        QTimer::singleShot(0, &dialog, [&] {
            // The active modal widget is the innermost one, here the chooser opened above the
            // settings dialog.
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr) << "a file chooser opened";
            Testing::saveScreenshot(*chooser, QStringLiteral("CFTPSettingsDlg-CA-file-chooser"));
            chooser->selectFile(QString::fromStdString(certificate.string()));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(chooser, "accept");
        });
        // The click does not return until the chooser closes, which is why the timer that answers
        // it is queued first.
        child<QPushButton>(dialog, "caFileBrowse")->click();
        EXPECT_EQ(caFile->text().toStdString(), certificate.string());
        Testing::saveScreenshot(dialog, QStringLiteral("CFTPSettingsDlg-CA-file"));
        child<QCheckBox>(dialog, "useTls")->click();
        EXPECT_FALSE(caFile->isEnabled()) << "no use without TLS";
        // TLS goes back on before OK, so the file is saved in the state in which it is of use.
        child<QCheckBox>(dialog, "useTls")->click();
        child<QPushButton>(dialog, "okButton")->click();
    });
    // The raw key proves the name it is stored under; load() below proves that FTPSettings reads
    // the same key.
    EXPECT_EQ(Utils::toUtf8(Preferences(L"/FTP").get(L"CA File", L"")), certificate.string());
    FTPSettings saved;
    saved.load();
    EXPECT_EQ(Utils::toUtf8(saved.caFile), certificate.string());
}

TEST_F(FTPSettingsDlgTest, ThePasswordPromptShowsTheLoginAndMasksTheField)
{
    FTP::CFTPPasswordDlg dialog(L"ftp.example.org", L"alice");
    auto* prompt = child<QLabel>(dialog, "prompt");
    EXPECT_TRUE(prompt->text().contains("alice"));
    EXPECT_TRUE(prompt->text().contains("ftp.example.org"));
    auto* field = child<QLineEdit>(dialog, "password");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(field, "typed pw");
        Testing::saveScreenshot(dialog);
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.getPassword(), L"typed pw");
}

// The prompt never gives an empty password: OK stays off while the box is
// empty (also after the typed text is erased), and Return in an empty box
// does not accept it; Cancel is always there.
TEST_F(FTPSettingsDlgTest, ThePasswordPromptsOkWaitsForAPassword)
{
    FTP::CFTPPasswordDlg dialog(L"ftp.example.org", L"alice");
    auto* field = child<QLineEdit>(dialog, "password");
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    // The callback only records what it sees and the checks follow exec(), so the dialog is driven
    // to its end whatever was found.
    bool wasOffEmpty = true;
    bool acceptedEmpty = false;
    bool wasOnTyped = false;
    bool offAfterErasing = true;
    QTimer::singleShot(0, &dialog, [&] {
        wasOffEmpty = !ok->isEnabled() && cancel->isEnabled();
        QTest::keyClick(field, Qt::Key_Return);
        // Either sign counts as acceptance: the result code, or the dialog having closed.
        acceptedEmpty = dialog.result() == QDialog::Accepted || !dialog.isVisible();
        QTest::keyClicks(field, "p");
        wasOnTyped = ok->isEnabled();
        // Erasing the only character empties the box again, which shows that OK follows each edit
        // and not just the first one.
        QTest::keyClick(field, Qt::Key_Backspace);
        offAfterErasing = !ok->isEnabled();
        QTest::keyClick(field, Qt::Key_Return);
        // The earlier value is kept in the condition, so a wrong acceptance by the first Return is
        // not overwritten here.
        acceptedEmpty = acceptedEmpty || !dialog.isVisible();
        QTest::keyClicks(field, "s3cret");
        ok->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(wasOffEmpty) << "OK is on before anything was typed";
    EXPECT_FALSE(acceptedEmpty) << "an empty password was accepted";
    EXPECT_TRUE(wasOnTyped);
    EXPECT_TRUE(offAfterErasing) << "OK stays on once the typed password is erased";
    EXPECT_EQ(dialog.getPassword(), L"s3cret");

    // A marker value, to show that ask() leaves the caller's password alone when it returns false.
    tstring password = L"unchanged";
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // ask() builds its own prompt, so it has to be found among the top-level windows.
            // `dialog` from above is one of them too, but it has closed, and the visibility test
            // passes it over.
            if (auto* prompt = qobject_cast<FTP::CFTPPasswordDlg*>(window); prompt && prompt->isVisible())
                QTest::keyClick(prompt->findChild<QLineEdit*>(QStringLiteral("password")), Qt::Key_Escape);
        }
    });
    EXPECT_FALSE(FTP::CFTPPasswordDlg::ask(nullptr, L"ftp.example.org", L"alice", password));
    EXPECT_EQ(password, L"unchanged");
}

} // namespace
