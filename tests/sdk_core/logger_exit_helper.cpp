// Writes an entry past its limit in one second into the log in the folder given, then ends at once: the
// count of the repeats is still pending when the application object goes.
#include "sdk/core/logger.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || !fzm::logger::init(QString::fromLocal8Bit(argv[1]))) {
        return 2;
    }
    // The repeats stay in one second however slow the machine.
    fzm::logger::set_clock([] { return qint64(0); });
    for (int i = 0; i < fzm::logger::repeats_per_second + 50; ++i) {
        fzm::logger::error(QStringLiteral("bench"), QStringLiteral("Нет связи с контроллером"));
    }
    return 0;
}
