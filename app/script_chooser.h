#pragma once

#include <QComboBox>

namespace app {

// The tool bar's script chooser: a box of fixed width that shortens a long name in its middle, so the
// end of the name (a version, the note of a file missing from the folder) stays in sight.
class script_chooser final : public QComboBox {
    Q_OBJECT

public:
    explicit script_chooser(QWidget* parent = nullptr);

    // Item data: true on an item that stands for a chosen script gone from the folder.
    static constexpr int missing_role = Qt::UserRole + 1;
    // Adds an item for the script at path, chosen but gone from the folder, noted as such.
    void add_missing(const QString& path);
    bool current_missing() const { return count() > 0 && currentData(missing_role).toBool(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
