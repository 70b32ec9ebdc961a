#pragma once

#include <QComboBox>
#include <QPointer>

namespace fzm {
class analog_data;
class data_model;
class data_model_node;
}  // namespace fzm

namespace comparison_calibration {

// A combo box of every analog channel of the hardware tree, item 0 being "no channel".
class channel_selector final : public QComboBox {
    Q_OBJECT

public:
    channel_selector(fzm::data_model* model, QWidget* parent);

    // The selected channel, or null.
    fzm::analog_data* current_channel() const;
    // Selects node's item, item 0 when node is null or not listed.
    void select(const fzm::data_model_node* node);

public slots:
    // Lists the channels again and keeps the selection while its node lives; emits no index change.
    void refill();

private:
    QPointer<fzm::data_model> model_;
};

}  // namespace comparison_calibration
