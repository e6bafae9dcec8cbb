// Widget tests run offscreen, each process with configuration, runtime,
// cache and temporary folders of its own, so that nothing a test writes
// reaches the user's settings or another test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QtGlobal>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/valdor-ui-test-XXXXXX";
    char* root = mkdtemp(pattern.data());
    if (!root) return 2;
    const QString base = QString::fromLocal8Bit(root);
    for (const char* name : {"config", "runtime", "cache", "data", "tmp"})
        QDir(base).mkpath(QString::fromLatin1(name));
    qputenv("XDG_CONFIG_HOME", (base + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (base + "/runtime").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (base + "/cache").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (base + "/data").toLocal8Bit());
    qputenv("TMPDIR", (base + "/tmp").toLocal8Bit());
    QFile::setPermissions(base + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ::testing::InitGoogleTest(&argc, argv);
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    QDir(base).removeRecursively();
    return result;
}
