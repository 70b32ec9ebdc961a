#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Test entry points: headless, test-mode standard paths and a settings scope of the test's own.
namespace fzm::test {

inline void prepare_environment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QByteArray home = qgetenv("FZM_TEST_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(home) + "/runtime");
        QFile::setPermissions(QString::fromLocal8Bit(home) + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

inline void prepare_application() {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quandor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("fzm-xq-test-" FZM_TEST_NAME));
    QSettings().clear();
}

// This run's own temporary folder, removed when the test ends, so two runs at once never share files.
inline QString scratch_root() {
    static const QTemporaryDir root(QDir::tempPath() + QStringLiteral("/fzm-xq-" FZM_TEST_NAME "-XXXXXX"));
    return root.path();
}

// A fresh folder inside this run's temporary folder for files a test writes.
inline QString scratch_dir(const QString& name) {
    const QString path = scratch_root() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

}  // namespace fzm::test

#define FZM_TEST_MAIN_IMPL(app_class, test_class) \
    int main(int argc, char** argv) {             \
        fzm::test::prepare_environment();         \
        app_class app(argc, argv);                \
        fzm::test::prepare_application();         \
        test_class test;                          \
        QTEST_SET_MAIN_SOURCE_PATH                \
        return QTest::qExec(&test, argc, argv);   \
    }

// For tests of code that links no widgets.
#define FZM_TEST_MAIN_CORE(test_class) FZM_TEST_MAIN_IMPL(QCoreApplication, test_class)

// For widget tests: include <QApplication> and tests/support/prompt_recorder.h first.
#define FZM_TEST_MAIN(test_class)                      \
    int main(int argc, char** argv) {                  \
        fzm::test::prepare_environment();              \
        QApplication app(argc, argv);                  \
        fzm::test::prepare_application();              \
        fzm::test::prompt_recorder::install_default(); \
        test_class test;                               \
        QTEST_SET_MAIN_SOURCE_PATH                     \
        return QTest::qExec(&test, argc, argv);        \
    }
