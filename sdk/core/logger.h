#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

namespace fzm {

// The program log: rotating files in one folder and a feed of the most recent lines for the log viewer.
// Used on the GUI thread only (the one that made the instance): its timer and feed live there.
class logger final : public QObject {
    Q_OBJECT
public:
    enum class level { info, warning, error };

    // The most characters of one entry's text that are kept; a longer text is cut there and the line
    // says how much was left out. The viewer lays out whole lines, and one of tens of millions of
    // characters held the window for seconds; the file and the feed keep no more either.
    static constexpr qsizetype max_text_length = 10000;
    // How many times in one second the same entry (level, source and text) is written in a row; further
    // ones are counted, and the count is written once the second has passed, another entry comes, the
    // log is flushed or the application ends.
    static constexpr int repeats_per_second = 100;
    // Milliseconds on a steady clock.
    using time_source = std::function<qint64()>;

    // folder: where the files go (created when missing); max_file_mb: size of one file;
    // max_files: rotated files kept besides the current one; feed_lines: lines kept in the feed.
    // May be called again: the new folder takes over. False when the folder cannot be used
    // (lines then still reach the feed).
    static bool init(const QString& folder, int max_file_mb = 10, int max_files = 2, int feed_lines = 100);
    static void info(const QString& source, const QString& text);
    static void warning(const QString& source, const QString& text);
    static void error(const QString& source, const QString& text);
    static void write(level lvl, const QString& source, const QString& text);

    // Owner of the feed signal; lives until the program ends.
    static logger* instance();
    // The most recent lines, oldest first, as written to the file.
    static QStringList recent_lines();
    // The current log file ("" before a successful init).
    static QString file_name();
    // Writes the count of a repeated entry left out so far, and buffered lines to disk, now.
    static void flush();
    // Measures the second of repeats with now from here on (an empty one restores the steady clock);
    // lets tests pass the second without waiting for it.
    static void set_clock(time_source now);

signals:
    void line_added(const QString& line);

private:
    logger();
    static void write_line(level lvl, const QString& source, const QString& kept);
    // Writes how often the last entry was left out, if it was.
    static void write_left_out();

    // Fires when the second of the entry being left out has passed, so its count is not held back
    // until some other entry comes.
    QTimer* left_out_timer_ = nullptr;
};

}  // namespace fzm
