#include "sdk/core/logger.h"

#include "sdk/core/text_cut.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <deque>
#include <memory>

namespace fzm {

namespace {

// How long the repeats of one entry are counted together.
constexpr qint64 repeat_window_ms = 1000;

qint64 steady_now() {
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

struct log_state {
    std::shared_ptr<spdlog::logger> file;
    QString file_name;
    std::deque<QString> feed;
    int feed_lines = 100;
    // The entry written last (level, source and text), and how often it came again in the current
    // second: written, and left out.
    logger::level last_level = logger::level::info;
    QString last_source;
    QString last_text;
    logger::time_source now = steady_now;
    bool repeating = false;  // an entry was written, and its second began at repeat_window_start
    qint64 repeat_window_start = 0;
    int repeats_written = 0;
    qint64 repeats_left_out = 0;
};

log_state& state() {
    static log_state s;
    return s;
}

const char* level_name(logger::level lvl) {
    switch (lvl) {
        case logger::level::warning:
            return "warning";
        case logger::level::error:
            return "error";
        default:
            return "info";
    }
}

}  // namespace

logger::logger() : left_out_timer_(new QTimer(this)) {
    left_out_timer_->setSingleShot(true);
    connect(left_out_timer_, &QTimer::timeout, this, [] { write_left_out(); });
    // A count still pending when the program ends (the repeats came last) reaches the file too.
    qAddPostRoutine([] { flush(); });
}

logger* logger::instance() {
    static logger* self = new logger;  // lives until the program ends, like the files it writes
    return self;
}

bool logger::init(const QString& folder, int max_file_mb, int max_files, int feed_lines) {
    log_state& s = state();
    s.feed_lines = qMax(1, feed_lines);
    while (static_cast<int>(s.feed.size()) > s.feed_lines) {
        s.feed.pop_front();
    }
    if (s.file) {
        s.file->flush();
        s.file.reset();
        s.file_name.clear();
    }
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    const QString name = QDir(folder).filePath(QStringLiteral("fzm.log"));
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            name.toStdString(), static_cast<std::size_t>(qMax(1, max_file_mb)) * 1024 * 1024,
            static_cast<std::size_t>(qMax(0, max_files)));
        auto lg = std::make_shared<spdlog::logger>("fzm", sink);
        lg->set_pattern("%v");
        lg->set_level(spdlog::level::trace);
        // Every line reaches the disk at once: the log must survive a crash.
        lg->flush_on(spdlog::level::trace);
        s.file = lg;
        s.file_name = name;
    } catch (...) {
        // The library reports failures by exception; ours stay return values.
        return false;
    }
    return true;
}

void logger::info(const QString& source, const QString& text) {
    write(level::info, source, text);
}

void logger::warning(const QString& source, const QString& text) {
    write(level::warning, source, text);
}

void logger::error(const QString& source, const QString& text) {
    write(level::error, source, text);
}

void logger::write(level lvl, const QString& source, const QString& text) {
    log_state& s = state();
    const QString kept =
        text.size() > max_text_length
            ? cut_text(text, max_text_length, tr(" … [entry cut: %1 more characters left out]"))
            : text;
    // A refusal repeated in a tight loop would otherwise write tens of thousands of lines a second and
    // rotate the whole earlier log away: an entry that comes again is written a few times a second, and
    // how often it was left out follows once the second has passed or another entry comes.
    if (s.repeating && lvl == s.last_level && kept == s.last_text && source == s.last_source) {
        if (s.now() - s.repeat_window_start >= repeat_window_ms) {
            write_left_out();
        }
        if (s.repeats_written >= repeats_per_second) {
            if (s.repeats_left_out++ == 0) {
                // The loop may stop here: nothing else would write the count.
                const qint64 rest = repeat_window_ms - (s.now() - s.repeat_window_start);
                instance()->left_out_timer_->start(
                    static_cast<int>(qBound<qint64>(0, rest, repeat_window_ms)));
            }
            return;
        }
    } else {
        write_left_out();
        s.last_level = lvl;
        s.last_source = source;
        s.last_text = kept;
        s.repeating = true;
        s.repeat_window_start = s.now();
        s.repeats_written = 0;
    }
    ++s.repeats_written;
    write_line(lvl, source, kept);
}

void logger::write_left_out() {
    log_state& s = state();
    instance()->left_out_timer_->stop();
    s.repeat_window_start = s.now();
    s.repeats_written = 0;
    if (s.repeats_left_out == 0) {
        return;
    }
    const qint64 left_out = s.repeats_left_out;
    s.repeats_left_out = 0;
    write_line(s.last_level, s.last_source,
               tr("[the entry above came %1 more times and was not written again]").arg(left_out));
}

void logger::write_line(level lvl, const QString& source, const QString& kept) {
    log_state& s = state();
    const QString line = QStringLiteral("%1 [%2] %3: %4")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                  QLatin1String(level_name(lvl)), source.left(max_text_length), kept);
    if (s.file) {
        try {
            const std::string utf8 = line.toStdString();
            switch (lvl) {
                case level::error:
                    s.file->error("{}", utf8);
                    break;
                case level::warning:
                    s.file->warn("{}", utf8);
                    break;
                default:
                    s.file->info("{}", utf8);
                    break;
            }
        } catch (...) {
        }
    }
    s.feed.push_back(line);
    while (static_cast<int>(s.feed.size()) > s.feed_lines) {
        s.feed.pop_front();
    }
    emit instance()->line_added(line);
}

QStringList logger::recent_lines() {
    const log_state& s = state();
    return QStringList(s.feed.begin(), s.feed.end());
}

QString logger::file_name() {
    return state().file_name;
}

void logger::flush() {
    write_left_out();
    if (state().file) {
        try {
            state().file->flush();
        } catch (...) {
        }
    }
}

void logger::set_clock(time_source now) {
    state().now = now ? std::move(now) : time_source(steady_now);
}

}  // namespace fzm
