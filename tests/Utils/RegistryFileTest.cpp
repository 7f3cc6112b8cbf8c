/*
 * Tests the file behind the preferences with several writers at once, a writer killed half way,
 * damaged content and batches. Helper processes run registry_writer, which stores numbered values
 * under /Stress and reports each index on its output; tests use these reports to time their steps.
 * Results are read back through Preferences, or with a separate RegistryFile where the state on
 * disk matters.
 */
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/Preferences.h"
#include "Utils/RegistryFile.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include "Support/TestPaths.h"

namespace {

std::filesystem::path registryPath()
{
    return Utils::RegistryFile::forCurrentUser()->getPath();
}

// Returns without checking that the program started; a failed start shows up in the caller's
// waits. The caller owns the process.
QProcess* startWriter(const QString& prefix, int count, int blobBytes)
{
    auto* process = new QProcess;
    process->setProgram(QString::fromStdString(Testing::builtFile("tests/Utils/registry_writer").string()));
    process->setArguments({prefix, QString::number(count), QString::number(blobBytes)});
    // Only stderr is passed through. stdout must stay readable here, as it carries the reports.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return process;
}

// Reads the writer's progress lines until it reported `index` stored.
bool waitForReport(QProcess& process, int index)
{
    const QByteArray wanted = QByteArray::number(index);
    for (;;) {
        while (process.canReadLine()) {
            // The whole line is compared, so 5 is not found in 50.
            if (process.readLine().trimmed() == wanted)
                return true;
        }
        // The limit is 60 seconds without new output, not for the whole wait. A writer that ends
        // early also gives false.
        if (!process.waitForReadyRead(60000))
            return false;
    }
}

} // namespace

TEST(RegistryFile, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int COUNT = 60;
    std::unique_ptr<QProcess> a(startWriter(QStringLiteral("A"), COUNT, 0));
    std::unique_ptr<QProcess> b(startWriter(QStringLiteral("B"), COUNT, 0));
    // And this process writes too, meanwhile.
    const Preferences node(L"/Stress");
    // C0 to C59 differ from the writers' A and B names, so no value may replace another: 180 must
    // be there at the end.
    for (int i = 0; i < COUNT; ++i)
        node.putInt(L"C" + std::to_wstring(i), i);
    ASSERT_TRUE(a->waitForFinished(60000));
    ASSERT_TRUE(b->waitForFinished(60000));
    ASSERT_EQ(a->exitCode(), 0);
    ASSERT_EQ(b->exitCode(), 0);

    // The default -1 is not among the stored numbers, so it marks a lost value even at index 0.
    for (const wchar_t* prefix : {L"A", L"B", L"C"}) {
        for (int i = 0; i < COUNT; ++i)
            EXPECT_EQ(node.getInt(prefix + std::to_wstring(i), -1), i) << prefix << i;
    }
}

TEST(RegistryFile, AProcessKilledInTheMiddleOfWritingLosesNothing)
{
    Preferences(L"/Before").put(L"Kept", L"yes");
    // A large blob keeps the writer inside its writes most of the time.
    constexpr int BLOB_BYTES = 256 * 1024;
    // 100000 rounds are meant to outlast the wait for report 5, so that the kill hits a writer at
    // work; CrashExit below confirms it.
    std::unique_ptr<QProcess> writer(startWriter(QStringLiteral("K"), 100000, BLOB_BYTES));
    ASSERT_TRUE(waitForReport(*writer, 5));
    writer->kill(); // SIGKILL, wherever it is
    ASSERT_TRUE(writer->waitForFinished(10000));
    EXPECT_EQ(writer->exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(Preferences(L"/Before").get(L"Kept", L"lost"), L"yes");
    const Preferences node(L"/Stress");
    // Report 5 means that K0 to K5 were stored, so these six must survive. Later ones may or may
    // not be there and are not checked.
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(node.getInt(L"K" + std::to_wstring(i), -1), i);
    Utils::Buffer blob;
    EXPECT_TRUE(node.getByteArray(L"KBlob", blob));
    // The writer was given one fixed blob size, so any other length would mean a torn write.
    EXPECT_EQ(blob.length(), size_t(BLOB_BYTES));

    // The next write finds a sound file: nothing is moved aside.
    node.put(L"After", L"1");
    EXPECT_FALSE(std::filesystem::exists(registryPath().native() + ".damaged"));
    EXPECT_EQ(node.getInt(L"K0", -1), 0);
}

TEST(RegistryFile, ADamagedFileReadsAsEmptyAndIsKeptAside)
{
    const auto path = registryPath();
    std::filesystem::create_directories(path.parent_path());
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("{ not a registry", f);
        std::fclose(f);
    }
    const Preferences node(L"/Log");
    EXPECT_EQ(node.getInt(L"Rollover Threshold", 100000), 100000);
    node.putInt(L"Rollover Threshold", 5);
    EXPECT_EQ(node.getInt(L"Rollover Threshold", 100000), 5);
    // The put has replaced the file's content, so the old bytes must now be found in the copy
    // beside it.
    EXPECT_EQ(Testing::readWholeFile(path.native() + ".damaged"), "{ not a registry");
}

TEST(RegistryFile, WrongFormatsCountAsDamaged)
{
    // Each document is well-formed JSON but wrong in one way: the format name, the version, a
    // value's data, or an array where an object belongs. The third has a proper header, yet its
    // value must not appear in the tree.
    const char* const documents[] = {
        R"({"format": "something else", "version": 1, "root": {"name": ""}})",
        R"({"format": "Orvanel registry", "version": 2, "root": {"name": ""}})",
        R"({"format": "Orvanel registry", "version": 1, "root": {"name": "", "values": [{"name": "x", "type": 3, "data": "@@@"}]}})",
        R"([1, 2, 3])",
    };
    const auto path = registryPath();
    std::filesystem::create_directories(path.parent_path());
    for (const char* document : documents) {
        {
            FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(document, f);
            std::fclose(f);
        }
        auto tree = Utils::RegistryFile(path).read();
        EXPECT_TRUE(tree->subkeys.empty() && tree->values.empty()) << document;
    }
}

TEST(RegistryFile, ABatchWritesOnceWhenItEndsAndOthersWaitForIt)
{
    const Preferences node(L"/Options");
    // Stored before the batch so that the Options key is already on disk. The search below then
    // finds the key and can show that V0 is missing from it.
    node.put(L"Existing", L"1");
    Utils::RegistryFile outsider(registryPath()); // sees only what is on disk
    std::unique_ptr<QProcess> writer;
    {
        Preferences::Batch batch;
        for (int i = 0; i < 50; ++i)
            node.putInt(L"V" + std::to_wstring(i), i);
        EXPECT_EQ(node.getInt(L"V49", -1), 49); // this thread sees its own writes

        const auto* onDisk = Utils::RegistryFile::find(
            *outsider.read(), {"Software", "Orvanel", "Orvanel Photo Album", "Options"});
        ASSERT_NE(onDisk, nullptr);
        EXPECT_EQ(onDisk->findValue("V0"), nullptr);

        // Another process must wait for the batch.
        writer.reset(startWriter(QStringLiteral("W"), 1, 0));
        // The writer reports once its value is stored, so it must stay silent while the batch is
        // open.
        EXPECT_FALSE(writer->waitForReadyRead(300));
    }
    // The batch ended with its scope, so the writer can now go on and finish.
    ASSERT_TRUE(writer->waitForFinished(60000));
    EXPECT_EQ(writer->exitCode(), 0);
    EXPECT_EQ(Preferences(L"/Stress").getInt(L"W0", -1), 0);
    // The writer changed the file after the batch did; the batch's values and the older one must
    // still be there.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(node.getInt(L"V" + std::to_wstring(i), -1), i);
    EXPECT_EQ(node.get(L"Existing", L""), L"1");
}
