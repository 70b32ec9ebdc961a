#include "impact/dock.h"

#include "impact/calibration_parameters.h"
#include "impact/command_journal.h"
#include "impact/controller_settings_dialog.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "settings/options_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace impact {

namespace {

const QString bullet = QStringLiteral("\u25CF  ");
const QString no_value = QStringLiteral("—");

// Readers of the controller status: a missing key or a value of another type gives the default.
bool flag(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

int integer(const QJsonObject& o, const char* key, int fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

QString text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

QJsonObject object(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toObject();
}

bool number(const QJsonObject& o, const char* key, double* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) {
        return false;
    }
    *out = v.toDouble();
    return true;
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

QString capture_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/FZM-XQ/P307");
}

QPushButton* push_button(const QString& caption, const char* name, QWidget* parent = nullptr) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QLabel* wrapped_label(const char* name, const QString& caption = QString()) {
    auto* label = new QLabel(caption);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

// Lays the three small groups side by side when the panel is wide and stacks them when it is narrow.
class panel_scroll_area final : public QScrollArea {
public:
    panel_scroll_area(QBoxLayout* row, QWidget* parent) : QScrollArea(parent), row_(row) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        const bool wide =
            viewport()->width() >= 120 * QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
        const QBoxLayout::Direction wanted = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (row_->direction() == wanted) {
            return;
        }
        row_->setDirection(wanted);
        const int stretch[3] = {wide ? 4 : 0, wide ? 5 : 0, wide ? 2 : 0};
        for (int i = 0; i < 3 && i < row_->count(); ++i) {
            row_->setStretch(i, stretch[i]);
        }
    }

private:
    QBoxLayout* row_;
};

// Lets a spin box of the panel take wheel turns only after the operator clicked into it; every other
// wheel turn over a spin box scrolls the panel, so scrolling never changes a value by accident.
class click_wheel_filter final : public QObject {
public:
    explicit click_wheel_filter(QScrollArea* area) : QObject(area), area_(area) {
        if (QWidget* content = area->widget()) {
            for (QAbstractSpinBox* box : content->findChildren<QAbstractSpinBox*>()) {
                box->setFocusPolicy(Qt::StrongFocus);
            }
        }
        qApp->installEventFilter(this);
    }
    ~click_wheel_filter() override {
        if (qApp) {
            qApp->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::FocusOut && type != QEvent::Hide &&
            type != QEvent::EnabledChange && type != QEvent::Wheel) {
            return false;
        }
        QAbstractSpinBox* box = panel_spin_box(watched);
        if (type == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const auto* press = static_cast<QMouseEvent*>(event);
            // A press the spin box ignored travels on to its parents as a copy with the same time and
            // place; that is still the click that armed it, not a click elsewhere.
            const bool same_click =
                armed_ && press->timestamp() == armed_at_ && press->globalPosition() == armed_where_;
            if (box || !same_click) {
                armed_ = box;
                armed_at_ = press->timestamp();
                armed_where_ = press->globalPosition();
            }
        }
        if (!box) {
            return false;
        }
        if (watched == box && (type == QEvent::FocusOut || type == QEvent::Hide ||
                               (type == QEvent::EnabledChange && !box->isEnabled()))) {
            if (armed_ == box) {
                armed_ = nullptr;
            }
        }
        if (type != QEvent::Wheel) {
            return false;
        }
        QWidget* focus = QApplication::focusWidget();
        if (armed_ == box && box->isEnabled() && (box->hasFocus() || (focus && box->isAncestorOf(focus)))) {
            return false;
        }
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area_->viewport();
        const QPointF global = wheel->globalPosition();
        const QPoint rounded(qRound(global.x()), qRound(global.y()));
        QWheelEvent copy(QPointF(viewport->mapFromGlobal(rounded)), global, wheel->pixelDelta(),
                         wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                         wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QApplication::sendEvent(viewport, &copy);
        event->accept();
        return true;
    }

private:
    QAbstractSpinBox* panel_spin_box(QObject* watched) const {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !area_ || !area_->widget()) {
            return nullptr;
        }
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
                return area_->widget()->isAncestorOf(box) ? box : nullptr;
            }
        }
        return nullptr;
    }

    QPointer<QScrollArea> area_;
    QPointer<QAbstractSpinBox> armed_;
    quint64 armed_at_ = 0;
    QPointF armed_where_;
};

}  // namespace

dock::dock(fzm::data_model* model, settings::view::xq* options, QWidget* parent)
    : fzm::gui::dock(parent), model_(model), options_(options) {
    capture_directory_ = capture_folder();
    setObjectName(QStringLiteral("p307_control"));
    set_title(QStringLiteral("Управление P307"));
    setWindowTitle(QStringLiteral("Управление P307"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    connect(this, &QDockWidget::topLevelChanged, this, [this] { setAllowedAreas(Qt::AllDockWidgetAreas); });
    if (options_) {
        // By name: the options live in a library that sits above this one.
        connect(static_cast<QObject*>(options_), SIGNAL(impact_demonstration_changed()), this,
                SLOT(update_demonstration_view()));
    }

    auto* content = new QWidget(this);
    auto* content_layout = new QVBoxLayout(content);
    QWidget* pressure_group = build_pressure_group();
    box_row_ = new QBoxLayout(QBoxLayout::TopToBottom);
    content_layout->addLayout(box_row_);
    box_row_->addWidget(build_zero_group(), 0, Qt::AlignTop);
    box_row_->addWidget(build_settings_group(), 0, Qt::AlignTop);
    box_row_->addWidget(build_spacer_group(), 0, Qt::AlignTop);
    content_layout->addWidget(pressure_group);
    content_layout->addWidget(build_valve_group());
    status_line_ = wrapped_label("status_line");
    content_layout->addWidget(status_line_);
    content_layout->addStretch();

    auto* area = new panel_scroll_area(box_row_, this);
    area->setObjectName(QStringLiteral("panel_scroll_area"));
    area->setWidgetResizable(true);
    area->setWidget(content);
    new click_wheel_filter(area);

    auto* outer = new QWidget(this);
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(0, 0, 0, 0);
    stop_button_ = push_button(QStringLiteral("Остановить опыт"), "stop_button");
    stop_button_->hide();
    connect(stop_button_, &QPushButton::clicked, this, &dock::stop_clicked);
    outer_layout->addWidget(stop_button_, 0, Qt::AlignRight);
    journal_label_ = wrapped_label("journal_label");
    journal_label_->setTextFormat(Qt::PlainText);
    journal_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    journal_label_->hide();
    outer_layout->addWidget(journal_label_);
    outer_layout->addWidget(area);
    setWidget(outer);

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setInterval(100);
    connect(refresh_timer_, &QTimer::timeout, this, &dock::refresh);
    refresh_timer_->start();

    const QJsonObject defaults = impact_defaults();
    const QJsonValue pressure = defaults.value(QLatin1String("pressure"));
    setpoint_->setValue(pressure.isDouble() ? pressure.toDouble() : 0.1);
    const QJsonValue spacer = defaults.value(QLatin1String("spacer_mm"));
    thickness_->setText(spacer.isUndefined() ? QString() : spacer.toVariant().toString());
    refresh();
}

dock::~dock() = default;

QWidget* dock::build_pressure_group() {
    auto* group = new QGroupBox(QStringLiteral("Давление и регулирование"));
    auto* form = new QFormLayout(group);
    pressure_label_ = wrapped_label("pressure_label");
    target_label_ = wrapped_label("target_label");
    setpoint_ = new QDoubleSpinBox;
    setpoint_->setObjectName(QStringLiteral("setpoint"));
    setpoint_->setRange(0.0, 6.0);
    setpoint_->setDecimals(3);
    setpoint_->setValue(0.1);
    setpoint_->setToolTip(QStringLiteral("Цель регулятора. Для сброса до нуля нажмите «Сброс давления»."));
    regulation_label_ = wrapped_label("regulation_label");
    stage_label_ = wrapped_label("stage_label");
    fault_label_ = wrapped_label("fault_label");
    diagnostics_label_ = wrapped_label("diagnostics_label");
    form->addRow(QStringLiteral("Давление, атм"), pressure_label_);
    form->addRow(QStringLiteral("Цель контроллера, атм"), target_label_);
    form->addRow(QStringLiteral("Задать, атм"), setpoint_);
    form->addRow(QStringLiteral("Регулирование"), regulation_label_);
    form->addRow(QStringLiteral("Этап регулятора"), stage_label_);
    form->addRow(QStringLiteral("Ошибка регулятора"), fault_label_);
    form->addRow(QStringLiteral("Данные диагностики"), diagnostics_label_);
    auto* buttons = new QHBoxLayout;
    reach_button_ = push_button(QStringLiteral("Достичь давления"), "reach_button");
    disable_button_ = push_button(QStringLiteral("Отключить регулирование"), "disable_button");
    buttons->addWidget(reach_button_);
    buttons->addWidget(disable_button_);
    form->addRow(buttons);
    drop_button_ = push_button(QStringLiteral("Сброс давления"), "drop_button");
    form->addRow(drop_button_);
    connect(reach_button_, &QPushButton::clicked, this,
            [this] { send_command(QStringLiteral("set_target_pressure"), setpoint_->value()); });
    connect(disable_button_, &QPushButton::clicked, this,
            [this] { send_command(QStringLiteral("disable_regulation"), true); });
    connect(drop_button_, &QPushButton::clicked, this,
            [this] { send_command(QStringLiteral("drop_pressure"), true); });
    // A changed setpoint changes what "Достичь давления" may do at once.
    connect(setpoint_, &QDoubleSpinBox::valueChanged, this, &dock::refresh);
    return group;
}

QWidget* dock::build_zero_group() {
    auto* group = new QGroupBox(QStringLiteral("Ноль датчика давления"));
    auto* layout = new QVBoxLayout(group);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(6, 3, 6, 4);
    layout->setSpacing(2);
    auto* hint = wrapped_label(
        "zero_hint", QStringLiteral("Перед подтверждением обеспечьте атмосферное давление без потока газа."));
    hint->setToolTip(QStringLiteral(
        "Установка нуля не сбрасывает давление. Поправка действует до перезапуска контроллера."));
    layout->addWidget(hint);
    zero_status_ = wrapped_label("zero_status");
    layout->addWidget(zero_status_);
    auto* buttons = new QHBoxLayout;
    zero_begin_ = push_button(QStringLiteral("Установить ноль"), "zero_begin");
    zero_confirm_ = push_button(QStringLiteral("Подтвердить ноль"), "zero_confirm");
    zero_confirm_->setToolTip(
        QStringLiteral("Начать измерение при атмосферном давлении и отсутствии потока газа."));
    zero_cancel_ = push_button(QStringLiteral("Отмена"), "zero_cancel");
    zero_finish_ = push_button(QStringLiteral("Готово"), "zero_finish");
    zero_finish_->setToolTip(
        QStringLiteral("Закрыть процедуру и запросить разрешение управления. Давление и удар автоматически "
                       "не запускаются."));
    for (QPushButton* b : {zero_begin_, zero_confirm_, zero_cancel_, zero_finish_}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(zero_begin_, &QPushButton::clicked, this,
            [this] { send_command(QStringLiteral("sensor_zero_begin"), true); });
    connect(zero_confirm_, &QPushButton::clicked, this, [this] {
        send_command(QStringLiteral("sensor_zero_confirm"), QVariant::fromValue(zero_session_));
    });
    connect(zero_cancel_, &QPushButton::clicked, this, [this] {
        send_command(QStringLiteral("sensor_zero_cancel"), QVariant::fromValue(zero_session_));
    });
    connect(zero_finish_, &QPushButton::clicked, this, [this] {
        send_command(QStringLiteral("sensor_zero_finish"), QVariant::fromValue(zero_session_));
    });
    return group;
}

QWidget* dock::build_settings_group() {
    auto* group = new QGroupBox(QStringLiteral("Настройки контроллера"));
    auto* form = new QFormLayout(group);
    form->setContentsMargins(6, 3, 6, 4);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setVerticalSpacing(2);
    settings_summary_ = wrapped_label("settings_summary");
    form->addRow(settings_summary_);
    settings_button_ = push_button(QStringLiteral("Изменить настройки…"), "settings_button");
    settings_result_ = wrapped_label("settings_result");
    form->addRow(settings_button_, settings_result_);
    connect(settings_button_, &QPushButton::clicked, this, &dock::open_controller_settings);
    return group;
}

QWidget* dock::build_spacer_group() {
    auto* group = new QGroupBox(QStringLiteral("Прокладка"));
    auto* form = new QFormLayout(group);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setContentsMargins(6, 3, 6, 4);
    form->setVerticalSpacing(2);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    thickness_ = new QLineEdit;
    thickness_->setObjectName(QStringLiteral("thickness"));
    thickness_->setToolTip(
        QStringLiteral("Значение сохраняется в проекте. Для опыта толщина берётся из строки конфигурации."));
    material_ = new QLineEdit;
    material_->setObjectName(QStringLiteral("material"));
    form->addRow(QStringLiteral("Толщина, мм"), thickness_);
    form->addRow(QStringLiteral("Материал"), material_);
    auto* strikes = new QHBoxLayout;
    strike_label_ = wrapped_label("strike_label", QStringLiteral("0"));
    strike_label_->setToolTip(
        QStringLiteral("Подтверждённые контроллером открытия клапана «Удар» после последнего "
                       "обнуления: вручную и импульсом."));
    strike_reset_ = push_button(QStringLiteral("Обнулить счётчик"), "strike_reset");
    strikes->addWidget(strike_label_);
    strikes->addWidget(strike_reset_);
    strikes->addStretch();
    form->addRow(QStringLiteral("Удары"), strikes);
    connect(strike_reset_, &QPushButton::clicked, this, &dock::reset_strike_counter);
    return group;
}

QWidget* dock::build_valve_group() {
    auto* group = new QGroupBox(QStringLiteral("Клапаны"));
    group->setToolTip(QStringLiteral("Соответствие названий клапанов подтверждено оператором."));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Клапан / состояние")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Импульс, мс")), 0, 1);
    const QString names[4] = {QStringLiteral("Удар"), QStringLiteral("Клапан 2"),
                              QStringLiteral("Нагнетание"), QStringLiteral("Сброс")};
    const QString captions[3] = {QStringLiteral("Открыть"), QStringLiteral("Закрыть"),
                                 QStringLiteral("Импульс")};
    const char* operations[3] = {"open", "close", "pulse"};
    for (int n = 1; n <= 4; ++n) {
        valve_row row;
        auto* cell = new QWidget;
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        row.name = new QLabel(names[n - 1]);
        row.state = wrapped_label(qPrintable(QStringLiteral("valve_%1_state").arg(n)));
        cell_layout->addWidget(row.name);
        cell_layout->addWidget(row.state);
        grid->addWidget(cell, n, 0);
        row.pulse = new QSpinBox;
        row.pulse->setObjectName(QStringLiteral("valve_%1_pulse").arg(n));
        row.pulse->setRange(1, 60000);
        row.pulse->setValue(10);
        grid->addWidget(row.pulse, n, 1);
        for (int op = 0; op < 3; ++op) {
            row.buttons[op] = push_button(captions[op], "");
            row.buttons[op]->setObjectName(
                QStringLiteral("valve_%1_%2").arg(n).arg(QLatin1String(operations[op])));
            grid->addWidget(row.buttons[op], n, 2 + op);
            connect(row.buttons[op], &QPushButton::clicked, this,
                    [this, n, op] { valve_button_clicked(n, static_cast<valve_operation>(op)); });
        }
        valves_.append(row);
    }
    valve_note_ = wrapped_label("valve_note");
    valve_note_->hide();
    grid->addWidget(valve_note_, 5, 0, 1, 5);
    return group;
}

// ---- settings of the operating options, read by name (the options view sits in a higher library)

bool dock::demonstration() const {
    return options_ && static_cast<QObject*>(options_)->property("impact_demonstration").toBool();
}

double dock::pressure_limit() const {
    if (!options_) {
        return 6.0;
    }
    return static_cast<QObject*>(options_)->property("pressure_limit").toDouble();
}

QJsonObject dock::impact_defaults() const {
    if (!options_) {
        return {};
    }
    return static_cast<QObject*>(options_)->property("impact_defaults").toJsonObject();
}

// ---- script service

QString dock::spacer_material() const {
    return material_->text().trimmed();
}

QString dock::status_text() const {
    return status_line_->text();
}

void dock::show_status(const QString& text) {
    status_line_->setText(text);
}

void dock::pin(bool value) {
    fzm::gui::dock::pin(value);
    setAllowedAreas(Qt::AllDockWidgetAreas);
}

double dock::monotonic_time() const {
    QElapsedTimer clock;
    clock.start();
    return static_cast<double>(clock.msecsSinceReference());
}

int dock::pause_remaining(double completed_monotonic_ms, double seconds) const {
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 2147483.0) {
        return 0;
    }
    double elapsed = 0.0;
    if (std::isfinite(completed_monotonic_ms) && completed_monotonic_ms > 0.0) {
        elapsed = std::max(0.0, monotonic_time() - completed_monotonic_ms);
    }
    return static_cast<int>(std::max(0.0, std::ceil(seconds * 1000.0 - elapsed)));
}

int dock::prepare_spacer(double thickness) {
    if (running_ && std::isfinite(thickness) && thickness >= 0.0) {
        return 1;
    }
    show_status(
        QStringLiteral("Толщина прокладки должна быть явно заданным неотрицательным конечным числом"));
    return -1;
}

void dock::report_execution(const QString& stage, int, int, double, double, double) {
    show_status(stage);
}

QJsonObject dock::store_capture(QJsonObject capture) {
    const auto refuse = [this](const QString& message) {
        show_status(message);
        return QJsonObject();
    };
    const QJsonObject record = capture.value(QLatin1String("record")).toObject();
    const QJsonValue spacer = record.value(QLatin1String("spacer_mm"));
    if (!spacer.isDouble() || !std::isfinite(spacer.toDouble()) || spacer.toDouble() < 0.0 || !running_) {
        return refuse(
            QStringLiteral("Запись не сохранена: толщина прокладки не задана или опыт не активен."));
    }
    capture.insert(QLatin1String("spacer_mm"), spacer.toDouble());
    capture.insert(QLatin1String("spacer_material"),
                   record.value(QLatin1String("spacer_material")).toString());
    capture.remove(QLatin1String("spacer_confirmation"));
    capture.insert(QLatin1String("spacer_confirmation_required"), false);

    const bool emulated = record.value(QLatin1String("is_emulation")).toBool();
    if (emulated != demonstration() || emulated != capture.value(QLatin1String("is_emulation")).toBool()) {
        return refuse(QStringLiteral("Источник осциллограммы отличается от выполняемого опыта"));
    }
    capture.insert(QLatin1String("is_emulation"), emulated);
    capture.insert(QLatin1String("data_source"),
                   emulated ? QStringLiteral("demonstration") : QStringLiteral("adc"));
    for (const config::parameters::impact_parameter& p : calibration_parameters()) {
        if (record.contains(p.key)) {
            capture.insert(p.key, record.value(p.key));
        } else {
            capture.remove(p.key);
        }
    }
    capture.insert(QLatin1String("nexus_ref_unit"), QStringLiteral("мВ/пКл"));
    capture.insert(QLatin1String("nexus_dut_unit"), QStringLiteral("мВ/пКл"));
    capture.insert(QLatin1String("reference_sensitivity_unit"), QStringLiteral("пКл/g"));
    capture.insert(QLatin1String("nexus_applied_to_samples"), false);
    capture.insert(QLatin1String("series_id"), record.value(QLatin1String("series_id")));

    // An automatic recording cut short keeps its raw signals on disk even though it is not "ok".
    const QJsonValue complete = capture.value(QLatin1String("recording_complete"));
    const bool incomplete_with_reason = flag(capture, "auto_capture") && complete.isBool() &&
                                        !complete.toBool() && !text(capture, "incomplete_reason").isEmpty();
    const QJsonArray channels = capture.value(QLatin1String("channels")).toArray();
    double rate = 0.0;
    const bool rate_ok = number(capture, "rate", &rate) && std::isfinite(rate) && rate > 0.0;
    const qint64 count = capture.value(QLatin1String("sample_count")).toInteger(0);
    const auto samples_of = [&channels](int i) {
        return channels.at(i).toObject().value(QLatin1String("samples")).toArray().size();
    };
    if ((!flag(capture, "ok") && !incomplete_with_reason) || channels.size() != 2 || !rate_ok || count < 1 ||
        samples_of(0) != count || samples_of(1) != count) {
        return refuse(QStringLiteral("Некорректная синхронная запись REF/DUT"));
    }

    const QString folder = capture_directory_.trimmed();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return refuse(QStringLiteral("Не удалось создать папку осциллограмм"));
    }
    double proposal = static_cast<double>(next_number_);
    number(capture, "number", &proposal);
    if (std::isfinite(proposal) && proposal >= 1.0 && proposal < 9007199254740991.0 &&
        std::floor(proposal) == proposal) {
        next_number_ = std::max(next_number_, static_cast<qint64>(proposal));
    }
    capture.insert(QLatin1String("format"), QStringLiteral("fzm-xq-impact/2"));
    capture.insert(QLatin1String("number"), static_cast<double>(next_number_));
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    capture.insert(QLatin1String("timestamp"), stamp);
    const QString name = QStringLiteral("%1_%2_%3.json")
                             .arg(emulated ? QStringLiteral("P307_DEMO") : QStringLiteral("P307"))
                             .arg(next_number_)
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString path = QDir(folder).absoluteFilePath(name);
    capture.insert(QLatin1String("file"), path);

    QString error;
    if (!fzm::atomic_file::write(path, QJsonDocument(capture).toJson(QJsonDocument::Compact), &error)) {
        return refuse(QStringLiteral("Не удалось сохранить осциллограммы: ") + error);
    }
    captures_.append(capture);
    const double stored = static_cast<double>(next_number_);
    ++next_number_;
    return QJsonObject{{"number", stored}, {"file", path}, {"timestamp", stamp}};
}

void dock::set_running(bool running) {
    if (running != running_) {
        ++run_token_;
    }
    running_ = running;
    stop_button_->setVisible(running);
    if (running) {
        command_feedback_ = false;
    }
    for (QWidget* w : {static_cast<QWidget*>(setpoint_), static_cast<QWidget*>(thickness_),
                       static_cast<QWidget*>(material_), static_cast<QWidget*>(strike_reset_)}) {
        w->setEnabled(!running);
    }
    refresh();
}

void dock::stop_clicked() {
    command_feedback_ = true;
    emit stop_requested();
    refresh();
}

// ---- workspace section

void dock::save(QDomElement element) const {
    element.setAttribute(QStringLiteral("device_id"), device_id_);
    element.setAttribute(QStringLiteral("device_bound"), device_bound_ ? 1 : 0);
    element.setAttribute(QStringLiteral("next_number"), QString::number(next_number_));
    element.setAttribute(QStringLiteral("strike_count"), QString::number(strikes_.count()));
    element.setAttribute(QStringLiteral("spacer_material"), spacer_material());
    element.setAttribute(QStringLiteral("pressure"), QString::number(setpoint_->value(), 'g', 17));
    element.setAttribute(QStringLiteral("spacer_mm"), thickness_->text());
    for (int i = 0; i < valves_.size(); ++i) {
        element.setAttribute(QStringLiteral("valve_%1_pulse_ms").arg(i + 1), valves_[i].pulse->value());
    }
    element.removeAttribute(QStringLiteral("directory"));
    element.removeAttribute(QStringLiteral("selected_row_id"));
    QDomDocument document = element.ownerDocument();
    QDomElement list = document.createElement(QStringLiteral("captures"));
    list.appendChild(
        document.createTextNode(QString::fromUtf8(QJsonDocument(captures_).toJson(QJsonDocument::Compact))));
    element.appendChild(list);
}

bool dock::load(const QDomElement& element) {
    command_feedback_ = false;
    held_display_ = QJsonObject();
    held_display_timer_.invalidate();

    QJsonArray loaded;
    const QDomElement list = element.firstChildElement(QStringLiteral("captures"));
    if (!list.isNull()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(list.text().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            return false;
        }
        loaded = document.array();
    }
    captures_ = loaded;

    const auto attribute = [&element](const char* name, const QString& fallback) {
        return element.isNull() || !element.hasAttribute(QLatin1String(name))
                   ? fallback
                   : element.attribute(QLatin1String(name));
    };
    bool ok = false;
    const quint64 strikes = attribute("strike_count", QStringLiteral("0")).toULongLong(&ok, 10);
    strikes_.reset_tracking();
    strikes_.set_count(ok ? strikes : 0);
    show_strike_count();

    const qint64 next = attribute("next_number", QStringLiteral("1")).toLongLong(&ok, 10);
    next_number_ = (ok && next >= 2) ? next : 1;
    for (const QJsonValue& c : std::as_const(captures_)) {
        const double n = c.toObject().value(QLatin1String("number")).toDouble(0.0);
        if (std::isfinite(n) && std::trunc(n) + 1.0 > static_cast<double>(next_number_) &&
            n < 9007199254740991.0) {
            next_number_ = static_cast<qint64>(std::trunc(n)) + 1;
        }
    }

    const bool has_id = !element.isNull() && element.hasAttribute(QStringLiteral("device_id"));
    device_id_ = attribute("device_id", QString::fromLatin1(default_device_id));
    device_bound_ = attribute("device_bound", has_id ? QStringLiteral("1") : QStringLiteral("0")) == "1";
    capture_directory_ = capture_folder();

    QJsonObject defaults = impact_defaults();
    QJsonObject legacy;
    if (!element.isNull() && element.hasAttribute(QStringLiteral("manual"))) {
        legacy = QJsonDocument::fromJson(element.attribute(QStringLiteral("manual")).toUtf8()).object();
        for (auto it = legacy.constBegin(); it != legacy.constEnd(); ++it) {
            defaults.insert(it.key(), it.value());
        }
    }
    material_->setText(
        attribute("spacer_material", legacy.value(QLatin1String("spacer_material")).toString()));
    if (!element.isNull() && element.hasAttribute(QStringLiteral("pressure"))) {
        setpoint_->setValue(element.attribute(QStringLiteral("pressure")).toDouble());
    } else {
        const QJsonValue p = defaults.value(QLatin1String("pressure"));
        setpoint_->setValue(p.isDouble() ? p.toDouble() : 0.1);
    }
    const QJsonValue spacer = defaults.value(QLatin1String("spacer_mm"));
    thickness_->setText(
        attribute("spacer_mm", spacer.isUndefined() ? QString() : spacer.toVariant().toString()));
    const QJsonValue pulse = defaults.value(QLatin1String("pulse_ms"));
    for (int i = 0; i < valves_.size(); ++i) {
        const int fallback = (i == 0 && pulse.isDouble()) ? pulse.toInt(10) : 10;
        const QByteArray name = QStringLiteral("valve_%1_pulse_ms").arg(i + 1).toLatin1();
        valves_[i].pulse->setValue(attribute(name.constData(), QString::number(fallback)).toInt());
    }
    refresh();
    return true;
}

// ---- controller link

fzm::device* dock::controller() const {
    if (!model_) {
        return nullptr;
    }
    for (fzm::device* d : model_->devices()) {
        if (d && d->device_type() == QLatin1String("P307") && d->id() == device_id_) {
            return d;
        }
    }
    return nullptr;
}

QString dock::format_event_time(const QJsonObject& entry, const QString& key) {
    return impact::format_event_time(entry, key);
}

bool dock::send_command(const QString& name, const QVariant& value) {
    if (running_ || demonstration()) {
        return false;
    }
    if (name == QLatin1String("set_target_pressure")) {
        bool ok = false;
        const double p = value.toDouble(&ok);
        if (!ok || !std::isfinite(p) || p > pressure_limit()) {
            show_status(QStringLiteral("Превышен предел давления %1 атм из настроек.")
                            .arg(fixed(pressure_limit(), 3)));
            return false;
        }
    }
    fzm::device* device = controller();
    const QJsonObject status =
        device ? object(object(device->status(), "13_control"), "automation_status") : QJsonObject();
    update_strike_counter(status);
    const bool strike_valve =
        name == QLatin1String("valve_control") && value.toMap().value(QStringLiteral("index")).toInt() == 1;
    const bool manual_opening =
        strike_valve && strike_counter::is_manual_opening(
                            status, value.toMap().value(QStringLiteral("operation")).toString());
    const bool accepted = device && device->set(name, value);
    if (accepted) {
        command_feedback_ = true;
        if (strike_valve) {
            strikes_.set_manual_opening(manual_opening);
        }
    } else {
        show_status(QStringLiteral("Команда отклонена. Проверьте связь, готовность и причину блокировки."));
    }
    refresh();
    return accepted;
}

void dock::valve_button_clicked(int valve, valve_operation operation) {
    if (valve < 1 || valve > valves_.size()) {
        return;
    }
    const int pulse = valves_[valve - 1].pulse->value();
    if (valve == 1 && operation == pulse_valve) {
        send_command(QStringLiteral("single_punch"), pulse);
        return;
    }
    const char* names[3] = {"open", "close", "pulse"};
    send_command(QStringLiteral("valve_control"),
                 QVariantMap{{QStringLiteral("index"), valve},
                             {QStringLiteral("operation"), QString::fromLatin1(names[operation])},
                             {QStringLiteral("duration_ms"), pulse}});
}

void dock::show_last_command(const QJsonObject& status) {
    const QJsonObject last = object(status, "last_command");
    journal_label_->setVisible(!last.isEmpty());
    if (last.isEmpty()) {
        return;
    }
    const QString journal = command_journal_text(last);
    if (journal_label_->text() != journal) {
        journal_label_->setText(journal);
    }
    const QString phase = text(last, "phase");
    QString style;
    if (phase == QLatin1String("completed")) {
        style = QStringLiteral("color:#238636;");
    } else if (phase == QLatin1String("rejected") || phase == QLatin1String("interrupted")) {
        style = QStringLiteral("color:#cf222e;");
    } else if (phase == QLatin1String("unconfirmed")) {
        style = QStringLiteral("color:#ad6800; font-weight:bold;");
    }
    if (journal_label_->styleSheet() != style) {
        journal_label_->setStyleSheet(style);
    }
    const QJsonObject previous = object(status, "previous_command");
    journal_label_->setToolTip(previous.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Предыдущая команда\n") + command_journal_text(previous));
}

// ---- strike counter

void dock::update_strike_counter(const QJsonObject& status) {
    if (strikes_.update(status)) {
        show_strike_count();
    }
}

void dock::show_strike_count() {
    const QString shown = QString::number(strikes_.count());
    if (strike_label_->text() != shown) {
        strike_label_->setText(shown);
    }
}

void dock::reset_strike_counter() {
    if (running_) {
        return;
    }
    refresh();
    strikes_.set_count(0);
    strike_label_->setText(QStringLiteral("0"));
}

// ---- controller settings

controller_settings_dialog* dock::settings_dialog() const {
    return settings_dialog_.data();
}

void dock::open_controller_settings() {
    if (settings_dialog_) {
        settings_dialog_->showNormal();
        settings_dialog_->raise();
        settings_dialog_->activateWindow();
        return;
    }
    fzm::device* device = controller();
    if (!device || running_ || demonstration()) {
        return;
    }
    const QJsonObject settings =
        object(object(object(device->status(), "13_control"), "automation_status"), "controller_settings");
    if (object(settings, "values").isEmpty() || !flag(settings, "can_write")) {
        return;
    }
    settings_dialog_ = new controller_settings_dialog(device, settings, this);
    connect(settings_dialog_->save_button(), &QPushButton::clicked, this, &dock::request_settings_write);
    settings_dialog_->refresh(device, settings, QString());
    settings_dialog_->show();
}

void dock::request_settings_write() {
    refresh();
    if (!settings_dialog_ || !settings_dialog_->save_button()->isEnabled()) {
        return;
    }
    const bool accepted =
        send_command(QStringLiteral("save_controller_settings"), settings_dialog_->values());
    if (settings_dialog_) {
        settings_dialog_->set_write_requested(
            accepted, accepted ? QStringLiteral("Ожидается подтверждение записи от контроллера…")
                               : QStringLiteral("Запрос записи отклонён. Сохранение не подтверждено."));
    }
    refresh();
}

void dock::show_controller_settings(const QJsonObject& status) {
    const QJsonObject settings = object(status, "controller_settings");
    const QJsonObject values = object(settings, "values");
    QString block = text(settings, "block_reason");
    if (demonstration()) {
        block = QStringLiteral("Настройки недоступны в эмуляции");
    } else if (!flag(status, "connected")) {
        block = QStringLiteral("Нет связи с контроллером");
    } else if (settings.isEmpty()) {
        block = QStringLiteral("Обновите модуль P307 для доступа к настройкам");
    } else if (running_) {
        block = QStringLiteral("Выполняется опыт");
    }
    settings_summary_->setVisible(!values.isEmpty());
    if (!values.isEmpty()) {
        const QString nbsp = QStringLiteral("\u00A0");
        double hysteresis = 0.0;
        number(values, "hysteresis", &hysteresis);
        const QString summary =
            QStringLiteral(
                "Гистерезис: %1%5атм · Срабатывание: %2%5мс · Мин. время работы: %3%5мс · Защита: %4%5мс")
                .arg(fixed(hysteresis, 6))
                .arg(integer(values, "operation_ms", 0))
                .arg(integer(values, "work_ms", 0))
                .arg(integer(values, "protection_ms", 0))
                .arg(nbsp);
        if (settings_summary_->text() != summary) {
            settings_summary_->setText(summary);
        }
    }
    if (settings_dialog_) {
        QJsonObject dialog_settings = settings;
        fzm::device* device = controller();
        if (demonstration()) {
            // The panel reads no status in demonstration; the dialog still follows its controller.
            dialog_settings =
                device ? object(object(object(device->status(), "13_control"), "automation_status"),
                                "controller_settings")
                       : QJsonObject();
        }
        settings_dialog_->refresh(device, dialog_settings, (running_ || demonstration()) ? block : QString());
    }
    settings_button_->setEnabled(settings_dialog_ ||
                                 (!running_ && !demonstration() && flag(settings, "can_write")));
    settings_button_->setToolTip(block);
    QStringList lines;
    const QString result = text(settings, "result");
    if (!result.isEmpty()) {
        lines << result;
    }
    if (!block.isEmpty() && block != result && !flag(settings, "saving")) {
        lines << block;
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    if (settings_result_->text() != joined) {
        settings_result_->setText(joined);
    }
    settings_result_->setVisible(!lines.isEmpty());
}

// ---- refresh

void dock::set_label_state(QLabel* label, const QString& text_value, const QString& color) {
    if (label->text() != text_value) {
        label->setText(text_value);
    }
    const QString style = color.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(color);
    if (label->styleSheet() != style) {
        label->setStyleSheet(style);
    }
}

void dock::update_demonstration_view() {
    command_feedback_ = false;
    const bool demo = demonstration();
    fzm::gui::dock::set_title(demo ? QStringLiteral("Управление P307 [Эмуляция]")
                                   : QStringLiteral("Управление P307"));
    show_status(demo ? QStringLiteral("Эмуляция REF/DUT: приборы не требуются.") : QString());
    refresh();
}

void dock::show_diagnostics(const QJsonObject& status) {
    const QJsonObject d = object(status, "diagnostics");
    const bool fresh = flag(status, "connected") && flag(d, "supported") && flag(d, "fresh");
    const bool valid = fresh && flag(d, "pressure_valid");
    const bool pressure_fresh = valid && flag(d, "fresh_pressure");
    QString problem;
    if (demonstration()) {
        problem = QStringLiteral("В эмуляции диагностика недоступна");
    } else if (!flag(status, "connected")) {
        problem = QStringLiteral("Нет связи с прибором");
    } else if (!flag(d, "supported")) {
        problem = QStringLiteral("Обновите модуль P307 для просмотра диагностики");
    } else if (!fresh) {
        problem = QStringLiteral("Нет свежего ответа диагностики");
    }
    QString shown = problem;
    if (shown.isEmpty()) {
        shown = pressure_fresh ? QStringLiteral("Измерение давления достоверно и актуально")
                : valid ? QStringLiteral("Ответ получен; измерение давления устарело")
                        : QStringLiteral("Контроллер сообщает о недостоверном измерении давления");
    }
    const QString colour = (valid && pressure_fresh) ? green : (!fresh || valid) ? amber : red;
    set_label_state(diagnostics_label_, shown, colour);

    double phase = 0.0;
    const bool has_phase = fresh && number(d, "phase", &phase);
    set_label_state(stage_label_,
                    has_phase
                        ? QStringLiteral("%1 (код %2)").arg(text(d, "phase_text")).arg(integer(d, "phase", 0))
                        : no_value,
                    (fresh && integer(d, "phase", 0) == 0) ? green : amber);
    double fault = 0.0;
    const bool has_fault = fresh && number(d, "fault", &fault);
    const int fault_code = integer(d, "fault", 0);
    set_label_state(
        fault_label_,
        has_fault ? QStringLiteral("%1 (код %2)").arg(text(d, "fault_text")).arg(fault_code) : no_value,
        fresh ? (fault_code != 0 ? red : green) : amber);
    stage_label_->setToolTip(problem);
    fault_label_->setToolTip(problem);
}

void dock::refresh_demonstration() {
    show_diagnostics({});
    show_last_command({});
    show_controller_settings({});
    stop_button_->setEnabled(running_);
    stop_button_->setToolTip(QStringLiteral("Остановить демонстрационный сценарий"));
    target_label_->setText(no_value);
    drop_button_->setEnabled(false);
    reach_button_->setEnabled(false);
    disable_button_->setEnabled(false);
    zero_session_ = 0;
    zero_status_->setText(QStringLiteral("В эмуляции установка нуля недоступна"));
    zero_begin_->setVisible(true);
    zero_begin_->setEnabled(false);
    for (QPushButton* b : {zero_confirm_, zero_cancel_, zero_finish_}) {
        b->setVisible(false);
        b->setEnabled(false);
    }
    strike_reset_->setEnabled(false);
    pressure_label_->setText(QStringLiteral("Эмуляция"));
    regulation_label_->setText(QStringLiteral("Оборудование не используется"));
    for (QLabel* l : {pressure_label_, regulation_label_, zero_status_, valve_note_}) {
        if (!l->styleSheet().isEmpty()) {
            l->setStyleSheet(QString());
        }
    }
    valve_note_->setText(QStringLiteral("Эмуляция REF/DUT: команды оборудованию не отправляются."));
    valve_note_->setVisible(true);
    for (valve_row& row : valves_) {
        row.state->setText(QStringLiteral("Не используется"));
        if (!row.state->styleSheet().isEmpty()) {
            row.state->setStyleSheet(QString());
        }
        row.pulse->setEnabled(false);
        for (QPushButton* b : row.buttons) {
            b->setEnabled(false);
        }
    }
}

QJsonObject dock::current_status() {
    fzm::device* device = controller();
    if (!device && !device_bound_ && !running_ && model_) {
        // Bind to the project's only P307 when none is chosen yet.
        fzm::device* only = nullptr;
        int found = 0;
        for (fzm::device* d : model_->devices()) {
            if (d && d->device_type() == QLatin1String("P307")) {
                only = d;
                ++found;
            }
        }
        if (found == 1) {
            device_id_ = only->id();
            device = only;
        }
    }
    if (!device) {
        return {};
    }
    device_bound_ = true;
    return object(object(device->status(), "13_control"), "automation_status");
}

void dock::refresh() {
    if (demonstration()) {
        refresh_demonstration();
        return;
    }
    strike_reset_->setEnabled(!running_);
    const QJsonObject s = current_status();
    show_diagnostics(s);
    show_last_command(s);
    show_controller_settings(s);
    update_strike_counter(s);

    // Status flags.
    const bool connected = flag(s, "connected");
    const bool fresh = flag(s, "fresh_status");
    const int version = integer(s, "panel_control_version", 0);
    const bool version_ok = version >= 1;
    const bool valve_version_ok = version >= 2;
    const bool pending = flag(s, "action_pending");
    const bool control = fresh && flag(s, "fresh_pressure") && flag(s, "control_allowed");
    const bool may_set_pressure = fresh && version_ok && flag(s, "can_set_pressure");
    const QJsonObject zero = object(s, "sensor_zero");
    const bool zero_supported = flag(zero, "supported");
    const bool zero_fresh = connected && flag(zero, "fresh");
    const bool zero_owned = zero_fresh && flag(zero, "owned");
    const int zero_state = zero_fresh ? integer(zero, "state", -1) : -1;
    const bool zero_in_progress = (fresh && integer(s, "device_menu", 0) == 14) ||
                                  (zero_fresh && (flag(zero, "remote_active") || zero_state > 0));
    const bool zero_ready =
        zero_owned && zero_state == 3 && flag(zero, "pressure_valid") && flag(zero, "reference_set");

    // Sensor zero.
    double session = 0.0;
    zero_session_ = (zero_owned && number(zero, "session_id", &session) && std::isfinite(session) &&
                     std::fabs(session) < 9.0e18)
                        ? static_cast<quint32>(static_cast<qint64>(std::trunc(session)))
                        : 0;
    zero_begin_->setVisible(!zero_in_progress);
    zero_begin_->setEnabled(!running_ && zero_supported && flag(zero, "can_begin"));
    zero_begin_->setToolTip(zero_supported ? text(zero, "block_reason")
                                           : QStringLiteral("Обновите модуль P307 для установки нуля"));
    zero_confirm_->setVisible(zero_owned && zero_state == 1);
    zero_confirm_->setEnabled(!running_ && flag(zero, "can_confirm"));
    zero_cancel_->setVisible(zero_owned && !zero_ready);
    zero_cancel_->setEnabled(!running_ && flag(zero, "can_cancel"));
    const QString cancel_caption = zero_state < 4 ? QStringLiteral("Отмена") : QStringLiteral("Назад");
    if (zero_cancel_->text() != cancel_caption) {
        zero_cancel_->setText(cancel_caption);
    }
    zero_finish_->setVisible(zero_ready);
    zero_finish_->setEnabled(!running_ && flag(zero, "can_finish"));
    static const QStringList zero_states = {QStringLiteral("Процедура не запущена"),
                                            QStringLiteral("Ожидается подтверждение атмосферного давления"),
                                            QStringLiteral("Измерение нуля…"),
                                            QStringLiteral("Ноль установлен"),
                                            QStringLiteral("Ошибка АЦП"),
                                            QStringLiteral("Закройте клапаны 1–3"),
                                            QStringLiteral("Давление нестабильно"),
                                            QStringLiteral("Поправка вне допустимого диапазона")};
    QString zero_text;
    if (zero_supported) {
        zero_text = !zero_fresh ? QStringLiteral("Нет свежих данных")
                    : (zero_state >= 0 && zero_state < zero_states.size())
                        ? zero_states.at(zero_state)
                        : QStringLiteral("Неизвестное состояние");
    } else {
        zero_text = QStringLiteral("Требуется обновление модуля P307");
    }
    if (zero_in_progress && !zero_owned) {
        zero_text.prepend(QStringLiteral("Процедура на приборе: "));
    }
    if (zero_fresh) {
        if (flag(zero, "reference_set")) {
            double offset = 0.0;
            number(zero, "offset", &offset);
            zero_text += QStringLiteral(". Поправка: %1 атм (до перезапуска)").arg(fixed(offset, 6));
        } else {
            zero_text += QStringLiteral(". Ноль датчика не установлен");
        }
    }
    QString zero_colour = grey;
    if (zero_fresh) {
        if (zero_state >= 4) {
            zero_colour = red;
        } else if (zero_state == 1 || zero_state == 2) {
            zero_colour = amber;
        } else if (flag(zero, "reference_set")) {
            zero_colour = green;
        }
    }
    set_label_state(zero_status_, zero_text, zero_colour);

    // Block text, result text and the command summary.
    const bool present = controller() != nullptr;
    QString block;
    if (!present) {
        block = QStringLiteral("Выбранный P307 отсутствует в проекте");
    } else if (!connected) {
        block = QStringLiteral("Нет связи с прибором");
    } else if (!fresh) {
        block = QStringLiteral("Нет свежих данных");
    } else if (!version_ok) {
        block = QStringLiteral("Обновите драйвер P307: управление панелью не поддерживается");
    } else if (pending) {
        block = QStringLiteral("Предыдущая команда ожидает подтверждения завершения");
    } else {
        block = text(s, "block_reason");
    }
    QString result = text(s, "result");
    if (pending && !s.contains(QLatin1String("last_command"))) {
        result.prepend(QStringLiteral("Ожидание подтверждения: "));
    }
    if (!fresh) {
        result = result.isEmpty() ? QStringLiteral("Нет свежих данных")
                                  : QStringLiteral("Нет свежих данных. Последнее сообщение: ") + result;
    }
    const QString summary =
        QStringLiteral("P307 [%1]: %2\n%3")
            .arg(device_id_, connected ? QStringLiteral("Подключено") : QStringLiteral("Нет связи"),
                 result.isEmpty() ? QStringLiteral("Нет выполняемой команды") : result);

    // Feedback of an accepted command.
    if (command_feedback_ && !running_) {
        show_status(result);
        if (!pending) {
            command_feedback_ = false;
        }
    }

    // Display values with the short hold of the last fresh pressure.
    QJsonObject display = object(s, "display_status");
    if (!connected) {
        held_display_ = QJsonObject();
        held_display_timer_.invalidate();
    }
    if (display.isEmpty()) {
        if (fresh && flag(s, "fresh_pressure")) {
            held_display_ = QJsonObject{{"fresh", true},
                                        {"pressure_valid", true},
                                        {"pressure", s.value(QLatin1String("pressure"))},
                                        {"regulation_active", s.value(QLatin1String("regulation_active"))},
                                        {"pressure_stable", s.value(QLatin1String("pressure_stable"))}};
            held_display_timer_.start();
        }
        if (connected && held_display_timer_.isValid() && held_display_timer_.elapsed() < 500) {
            display = held_display_;
        }
    }
    const QJsonObject& source = display.isEmpty() ? s : display;
    const bool pressure_valid =
        display.isEmpty() ? flag(s, "fresh_pressure") : flag(display, "pressure_valid");
    const bool regulation_active = flag(source, "regulation_active");
    const bool pressure_stable = pressure_valid && flag(source, "pressure_stable");

    // Pressure, target and regulation.
    const QJsonObject diagnostics = object(s, "diagnostics");
    double pressure = 0.0;
    bool pressure_shown = false;
    if (flag(diagnostics, "supported")) {
        pressure_shown = number(diagnostics, "display_pressure", &pressure) && fresh &&
                         flag(s, "fresh_pressure") && flag(diagnostics, "fresh_pressure");
    } else {
        pressure_shown = number(source, "pressure", &pressure) && pressure_valid;
    }
    set_label_state(pressure_label_, pressure_shown ? fixed(pressure, 3) : no_value,
                    pressure_shown ? green : grey);
    double target = 0.0;
    const bool has_target = number(s, "target_pressure", &target);
    const QString target_text = (fresh && has_target) ? fixed(target, 3) : no_value;
    if (target_label_->text() != target_text) {
        target_label_->setText(target_text);
    }

    const QJsonObject last = object(s, "last_command");
    const QString last_word = text(last, "command");
    const QString action = text(s, "action");
    const int menu = integer(s, "device_menu", 0);
    const int stop_state = integer(s, "stop_state", -1);
    QString regulation;
    QString regulation_colour = grey;
    if (!connected) {
        regulation = QStringLiteral("Нет связи");
    } else if (!fresh) {
        regulation = QStringLiteral("Нет свежих данных");
    } else if (menu == 14) {
        regulation = QStringLiteral("Установка нуля датчика");
    } else if (flag(s, "service_mode") || stop_state == 4) {
        regulation = QStringLiteral("Локальное управление");
    } else if (integer(s, "errors", 0) != 0 || (menu >= 7 && menu <= 13) || stop_state == 3) {
        regulation = QStringLiteral("Ошибка — цель не подтверждена");
        regulation_colour = red;
    } else if ((last_word == QLatin1String("STOP") || last_word == QLatin1String("PRESSURE_DROP") ||
                last_word.startsWith(QLatin1String("SETPRESSURE1_"))) &&
               text(last, "phase") == QLatin1String("unconfirmed")) {
        regulation = QStringLiteral("Результат не подтверждён");
        regulation_colour = red;
    } else if (!flag(s, "fresh_pressure")) {
        regulation = QStringLiteral("Нет свежих данных");
    } else if (pending &&
               (action == QLatin1String("set_pressure") || action == QLatin1String("stop") ||
                action == QLatin1String("drop_pressure")) &&
               !flag(s, "command_accepted")) {
        regulation = QStringLiteral("Ожидание приёма команды");
        regulation_colour = amber;
    } else if (stop_state == 1 || action == QLatin1String("stop") ||
               action == QLatin1String("drop_pressure")) {
        regulation = QStringLiteral("Сброс давления…");
        regulation_colour = amber;
    } else if (regulation_active) {
        regulation = (has_target && target == 0.0) ? QStringLiteral("Сброс давления…")
                                                   : QStringLiteral("Набор давления…");
        regulation_colour = amber;
    } else if (action == QLatin1String("set_pressure")) {
        regulation = QStringLiteral("Набор давления…");
        regulation_colour = amber;
    } else if (flag(diagnostics, "fresh_pressure") && integer(diagnostics, "fault", 0) != 0) {
        regulation = QStringLiteral("Ошибка регулятора");
        regulation_colour = red;
    } else if (pressure_stable) {
        regulation = (has_target && target == 0.0) ? QStringLiteral("Ноль подтверждён")
                                                   : QStringLiteral("Цель достигнута");
        regulation_colour = green;
    } else if (stop_state == 2) {
        regulation = QStringLiteral("Управление остановлено");
    } else {
        regulation = QStringLiteral("Выключено");
    }
    set_label_state(regulation_label_, bullet + regulation, regulation_colour);

    // Pressure buttons and the run-stop button.
    const double limit = pressure_limit();
    const double setpoint = setpoint_->value();
    reach_button_->setEnabled(!running_ && may_set_pressure && control && setpoint <= limit &&
                              setpoint > 0.0);
    reach_button_->setToolTip(
        setpoint > limit ? QStringLiteral("Превышен предел давления %1 атм из настроек").arg(fixed(limit, 3))
        : setpoint == 0.0 ? QStringLiteral("Для нулевой цели нажмите «Сброс давления»")
                          : QString());
    disable_button_->setEnabled(!running_ && version_ok && flag(s, "can_disable_regulation"));
    stop_button_->setEnabled(running_);
    stop_button_->setToolTip(QStringLiteral("Остановить опыт и сбросить давление. Для дальнейшей работы "
                                            "потребуется возобновить управление.\n") +
                             summary);
    drop_button_->setEnabled(!running_ && control && version_ok && flag(s, "can_drop_pressure"));
    drop_button_->setToolTip(
        QStringLiteral("Сбросить давление до нуля с сохранением дистанционного управления.\n") + summary +
        (block.isEmpty() ? QString() : QStringLiteral("\n") + block));

    // Valve note: a candidate first, shown only once it stayed the same long enough.
    const bool display_fresh = display.isEmpty() ? fresh : flag(display, "fresh");
    const bool freshness_only =
        display_fresh &&
        (!fresh || text(s, "block_reason") == QLatin1String("Требуется свежее состояние установки"));
    QString candidate;
    if (running_) {
        candidate = QStringLiteral("Выполняется опыт. Для прерывания нажмите «Остановить опыт».");
    } else if (!present || !connected) {
        candidate = QStringLiteral("Нет связи с P307.");
    } else if (!valve_version_ok) {
        candidate = QStringLiteral(
            "Требуется обновление модуля P307: загруженный драйвер не поддерживает новую логику кнопок.");
    } else if (!block.isEmpty() && !freshness_only) {
        candidate = block;
    } else if (!flag(s, "fresh_valves")) {
        candidate = QStringLiteral("Нет свежих данных");
    } else if (!flag(s, "can_control_valves") && !freshness_only) {
        candidate = QStringLiteral("Контроллер пока не разрешает управление клапанами.");
    }
    if (!pending_valve_note_timer_.isValid() || candidate != pending_valve_note_) {
        pending_valve_note_ = candidate;
        pending_valve_note_timer_.start();
    }
    if (shown_valve_note_ != pending_valve_note_ && pending_valve_note_timer_.elapsed() >= 500 &&
        (!shown_valve_note_timer_.isValid() || shown_valve_note_timer_.elapsed() >= 1500)) {
        shown_valve_note_ = pending_valve_note_;
        shown_valve_note_timer_.start();
    }
    set_label_state(valve_note_,
                    shown_valve_note_.isEmpty()
                        ? QString()
                        : QStringLiteral("Управление клапанами: ") + shown_valve_note_,
                    amber);
    valve_note_->setVisible(!shown_valve_note_.isEmpty());

    // Valve rows.
    const QJsonArray valve_states = s.value(QLatin1String("valves")).toArray();
    const bool valves_fresh = flag(s, "fresh_valves");
    const bool valve_commands = !running_ && control && valve_version_ok && flag(s, "can_control_valves");
    static const QString base_tips[3] = {
        QStringLiteral("Открыть клапан до команды закрытия."),
        QStringLiteral("Закрыть клапан. Дистанционное управление сохраняется."),
        QStringLiteral("Выполнить импульс заданной длительности.")};
    for (int n = 0; n < valves_.size(); ++n) {
        valve_row& row = valves_[n];
        const QJsonValue v = n < valve_states.size() ? valve_states.at(n) : QJsonValue();
        if (valves_fresh && v.isBool()) {
            set_label_state(row.state,
                            bullet + (v.toBool() ? QStringLiteral("Открыт") : QStringLiteral("Закрыт")),
                            v.toBool() ? green : red);
        } else {
            set_label_state(row.state, bullet + QStringLiteral("Нет свежих данных"), grey);
        }
        row.pulse->setEnabled(!running_);
        for (int op = 0; op < 3; ++op) {
            const bool enabled = valve_commands && (n != 0 || op != pulse_valve || flag(s, "can_punch"));
            row.buttons[op]->setEnabled(enabled);
            QString tip = base_tips[op];
            if (!candidate.isEmpty()) {
                tip += QLatin1Char('\n') + candidate;
            } else if (!enabled) {
                tip += QStringLiteral("\nКоманда сейчас недоступна.");
            }
            if (row.buttons[op]->toolTip() != tip) {
                row.buttons[op]->setToolTip(tip);
            }
        }
    }
}

}  // namespace impact
