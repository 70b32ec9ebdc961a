/*
 * Tests the whole-or-nothing file write. A successful write replaces the old contents and leaves
 * no other file in the folder. A writer that gives up, a missing folder, or a disk that fills part
 * way each make the write return false with a reason and keep the old file byte for byte. Reasons
 * are checked in Russian, so initTestCase installs Qt's and the program's translations before any
 * test runs. The full-disk cases mount a 64 KB tmpfs for the test, are skipped where mounting is
 * not permitted, and each push more than the disk holds through a different writer.
 */
#include "resources/resources.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/xml_file.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include "tests/support/test_main.h"

namespace {

// Returns a marker that no test writes when the file cannot be opened, so a vanished file fails
// the comparison instead of reading as empty.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A small tmpfs mounted for one test; only root (or a permitted user) can mount one.
class small_tmpfs final {
public:
    explicit small_tmpfs(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder_);
        // mount exits with 0 only on success; that result decides both whether the test runs and
        // whether the destructor unmounts.
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder_}) == 0;
    }
    ~small_tmpfs() {
        if (mounted_) {
            QProcess::execute(QStringLiteral("umount"), {folder_});
        }
    }
    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};

// Qt's texts for system errors, and ours, in the program's Russian.
void install_russian() {
    resources::init();
    for (const char* path : {":/i18n/qtbase_ru.qm", ":/i18n/fzm_sdk_ru_RU.qm"}) {
        // Each translator is parented to the application object, so it stays installed for every
        // later test of the run.
        auto* translator = new QTranslator(QCoreApplication::instance());
        QVERIFY(translator->load(QString::fromLatin1(path)));
        QVERIFY(QCoreApplication::installTranslator(translator));
    }
}

// A document of about 70 KB, written by the XML writer in small pieces.
QDomDocument large_document() {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("table"));
    document.appendChild(root);
    // Two thousand records with a Russian text attribute each make a document larger than the 64
    // KB tmpfs, so the XML writer runs out of room before it finishes.
    for (int i = 0; i < 2000; ++i) {
        QDomElement row = document.createElement(QStringLiteral("record"));
        row.setAttribute(QStringLiteral("text"), QStringLiteral("строка %1").arg(i));
        root.appendChild(row);
    }
    return document;
}

// The system's no-space error as the Russian translation renders it; every full-disk row expects
// exactly this reason.
const QString no_space = QStringLiteral("Нет свободного места на устройстве");

}  // namespace

// The shared whole-or-nothing file write.
class tst_atomic_file : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { install_russian(); }
    void replaces_the_old_file();
    void abandoned_write_keeps_the_old_file();
    void missing_folder_names_its_reason();
    void full_disk_keeps_the_old_file_data();
    void full_disk_keeps_the_old_file();
};

void tst_atomic_file::replaces_the_old_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.json"));
    put(path, "old");
    QString error = QStringLiteral("untouched");
    QVERIFY(fzm::atomic_file::write(path, QByteArray("new contents"), &error));
    QCOMPARE(read_all(path), QByteArray("new contents"));
    // Only the target remains in the folder, so a successful write leaves no temporary file
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("record.json")});
}

void tst_atomic_file::abandoned_write_keeps_the_old_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.xml"));
    put(path, "old");
    QString error;
    const bool ok = fzm::atomic_file::write(
        path,
        [](QIODevice& device, QString* why) {
            // These partial bytes must never reach the target; the checks below expect the old
            // contents and no leftover file.
            device.write("half of it");
            *why = QStringLiteral("the writer gave up");
            return false;
        },
        &error);
    QVERIFY(!ok);
    // The writer's own reason is handed back unchanged as the write's error.
    QCOMPARE(error, QStringLiteral("the writer gave up"));
    QCOMPARE(read_all(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("table.xml")});
}

void tst_atomic_file::missing_folder_names_its_reason() {
    QTemporaryDir dir;
    QString error;
    QVERIFY(!fzm::atomic_file::write(dir.filePath(QStringLiteral("no/such/folder/file.json")), "x", &error));
    // The reason is the system's missing-file error, translated by the installed Russian texts.
    QCOMPARE(error, QStringLiteral("Файл или каталог не существует"));
}

void tst_atomic_file::full_disk_keeps_the_old_file_data() {
    // The column selects one of the three writer branches of full_disk_keeps_the_old_file.
    QTest::addColumn<int>("writer");
    // One write larger than the buffers; a streamed writer in small pieces, so that only the final flush
    // meets the full disk; and the XML writer, which gives up part way.
    QTest::newRow("one write") << 0;
    QTest::newRow("small pieces") << 1;
    QTest::newRow("xml") << 2;
}

// A disk that fills up during the save: the reason is the system's, in Russian, and the old file stays.
void tst_atomic_file::full_disk_keeps_the_old_file() {
    QFETCH(int, writer);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("full"));
    // Constructed after dir, so it is destroyed first and unmounts before the temporary folder is
    // removed.
    const small_tmpfs disk(folder);
    if (!disk.mounted()) {
        QSKIP("A small tmpfs cannot be mounted here");
    }
    const QString path = folder + QStringLiteral("/workspace.fzm-krel");
    put(path, "the old workspace");
    QString error;
    bool ok = true;
    if (writer == 0) {
        // 256 KiB in one call, four times the size of the disk.
        ok = fzm::atomic_file::write(path, QByteArray(256 * 1024, 'x'), &error);
    } else if (writer == 1) {
        ok = fzm::atomic_file::write(
            path,
            [](QIODevice& device, QString*) {
                // Seventy pieces of 1000 bytes come to 70000 bytes, past the 65536 of size=64k. A
                // short write ends the writer with false, but pieces this small can sit in buffers
                // until the final flush.
                for (int i = 0; i < 70; ++i) {
                    if (device.write(QByteArray(1000, 'y')) != 1000) {
                        return false;
                    }
                }
                return true;
            },
            &error);
    } else {
        const QDomDocument document = large_document();
        ok = fzm::atomic_file::write(
            path,
            [&](QIODevice& device, QString* why) { return fzm::xml_file::write(device, document, 0, why); },
            &error);
    }
    QVERIFY(!ok);
    // Whichever stage meets the full disk, the reported reason is the system's.
    QCOMPARE(error, no_space);
    QCOMPARE(read_all(path), QByteArray("the old workspace"));
    // The temporary copy is gone as well, so a failed save leaves the folder as it was.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("workspace.fzm-krel")});
}

FZM_TEST_MAIN_CORE(tst_atomic_file)
#include "tst_atomic_file.moc"
