// The panel: construction and layout, its scroll area and wheel routing, the demonstration switch and
// the operator's buttons.
#include "impact/dock.h"
#include "impact/controller_settings_dialog.h"
#include "impact/status_reading.h"
#include "sdk/core/device.h"
#include "sdk/gui/decimal_spin_box.h"
#include "settings/options_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>

namespace impact {

using namespace status_reading;

namespace {

// Sets an object name so the button can be found with findChild; the valve rows pass an empty name
// here and set their own right after.
QPushButton* push_button(const QString& caption, const char* name, QWidget* parent = nullptr) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The label has no parent until a layout takes it; word wrap lets a long status grow in height
// instead of widening the panel.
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
    // The base handler runs first so the viewport width is current. For example, with a '0' that
    // is 8 px wide the row goes side by side from a 960 px viewport.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        const bool wide =
            viewport()->width() >= 120 * QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
        const QBoxLayout::Direction wanted = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Returning when the direction is unchanged keeps ordinary resizes from rewriting the
        // stretches each time.
        if (row_->direction() == wanted) {
            return;
        }
        row_->setDirection(wanted);
        // Side by side the three groups share width 4:5:2; stacked, every stretch is 0. The count
        // check guards a row holding fewer than three items.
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
    // The filter is a child of the area, so it is deleted with it. StrongFocus leaves out wheel
    // focus, so a wheel turn can never give a box focus. Only spin boxes already in the content
    // get this policy. The filter goes on the whole application because the wheel and press events
    // land on the boxes' inner editors, not on the area.
    explicit click_wheel_filter(QScrollArea* area) : QObject(area), area_(area) {
        if (QWidget* content = area->widget()) {
            for (QAbstractSpinBox* box : content->findChildren<QAbstractSpinBox*>()) {
                box->setFocusPolicy(Qt::StrongFocus);
            }
        }
        qApp->installEventFilter(this);
    }
    // qApp is null once the application object is gone, and then there is nothing to remove the
    // filter from.
    ~click_wheel_filter() override {
        if (qApp) {
            qApp->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Every other event type leaves at once, which keeps an application-wide filter cheap.
        if (type != QEvent::MouseButtonPress && type != QEvent::FocusOut && type != QEvent::Hide &&
            type != QEvent::EnabledChange && type != QEvent::Wheel) {
            return false;
        }
        QAbstractSpinBox* box = panel_spin_box(watched);
        // A left press inside a panel spin box arms that box. A left press anywhere else disarms
        // it, unless it is the propagated copy of the arming press.
        if (type == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const auto* press = static_cast<QMouseEvent*>(event);
            // A press the spin box ignored travels on to its parents as a copy with the same time and
            // place; that is still the click that armed it, not a click elsewhere.
            const bool same_click =
                armed_ && press->timestamp() == armed_at_ && press->globalPosition() == armed_where_;
            // Example: a press on a box's line edit arms the box. If the box ignores it, the
            // parent outside the box gets a copy with the same timestamp and position, same_click
            // is true, and the box stays armed.
            if (box || !same_click) {
                armed_ = box;
                armed_at_ = press->timestamp();
                armed_where_ = press->globalPosition();
            }
        }
        if (!box) {
            return false;
        }
        // The armed box loses its arming when it loses focus, is hidden or is disabled. Only
        // events on the box itself count, not on its children.
        if (watched == box && (type == QEvent::FocusOut || type == QEvent::Hide ||
                               (type == QEvent::EnabledChange && !box->isEnabled()))) {
            if (armed_ == box) {
                armed_ = nullptr;
            }
        }
        if (type != QEvent::Wheel) {
            return false;
        }
        // Focus may sit on the box's inner line edit rather than on the box, hence the ancestor
        // test.
        QWidget* focus = QApplication::focusWidget();
        // Only an armed, enabled box that still holds focus gets the wheel turn. Returning false
        // delivers it normally.
        if (armed_ == box && box->isEnabled() && (box->hasFocus() || (focus && box->isAncestorOf(focus)))) {
            return false;
        }
        // The copy keeps deltas, phase, source and device, but its local position is remapped to
        // the viewport so the scroll area scrolls as if the wheel were over it. mapFromGlobal
        // takes whole pixels, so the global position is rounded.
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area_->viewport();
        const QPointF global = wheel->globalPosition();
        const QPoint rounded(qRound(global.x()), qRound(global.y()));
        QWheelEvent copy(QPointF(viewport->mapFromGlobal(rounded)), global, wheel->pixelDelta(),
                         wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                         wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QApplication::sendEvent(viewport, &copy);
        // Accepting and returning true keeps the original event from reaching the spin box, so its
        // value never changes.
        event->accept();
        return true;
    }

private:
    // Walks up from the watched widget to the nearest spin box. It returns that box only when it
    // lies inside the area's content, so boxes elsewhere in the application are left alone. It
    // gives null once the area or its content is gone.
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
    // A guarded pointer, so a deleted box reads as null and is never compared stale.
    QPointer<QAbstractSpinBox> armed_;
    // The time and global position of the arming press, used only to recognise its propagated
    // copies.
    quint64 armed_at_ = 0;
    QPointF armed_where_;
};

}  // namespace

dock::dock(fzm::data_model* model, settings::view::xq* options, QWidget* parent)
    : fzm::gui::dock(parent), model_(model), options_(options) {
    capture_directory_ = default_capture_directory();
    setObjectName(QStringLiteral("p307_control"));
    set_title(QStringLiteral("Управление P307"));
    setWindowTitle(QStringLiteral("Управление P307"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // Floating or docking the panel can narrow the allowed areas, so all areas are restored on
    // each change.
    connect(this, &QDockWidget::topLevelChanged, this, [this] { setAllowedAreas(Qt::AllDockWidgetAreas); });
    if (options_) {
        // By name: the options live in a library that sits above this one.
        connect(static_cast<QObject*>(options_), SIGNAL(impact_demonstration_changed()), this,
                SLOT(update_demonstration_view()));
    }

    auto* content = new QWidget(this);
    auto* content_layout = new QVBoxLayout(content);
    QWidget* pressure_group = build_pressure_group();
    // The row starts stacked. The scroll area's first resize turns it side by side if the panel is
    // wide enough.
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

    // The area gets the row so that its resizes can rearrange the three groups.
    auto* area = new panel_scroll_area(box_row_, this);
    area->setObjectName(QStringLiteral("panel_scroll_area"));
    area->setWidgetResizable(true);
    area->setWidget(content);
    // The filter is made after setWidget, because its constructor looks for spin boxes in the
    // area's content.
    new click_wheel_filter(area);

    // The stop button and journal sit outside the scroll area, so they stay visible while the
    // content scrolls.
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

    // Every 100 ms the panel is redrawn from the controller's status.
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setInterval(100);
    connect(refresh_timer_, &QTimer::timeout, this, &dock::refresh);
    refresh_timer_->start();

    // Stored defaults replace the built-in values. A pressure that is not a number falls back to
    // 0.1, and a missing spacer thickness leaves the field empty. A thickness stored as a number
    // or as a string shows as text either way.
    const QJsonObject defaults = impact_defaults();
    const QJsonValue pressure = defaults.value(QLatin1String("pressure"));
    setpoint_->setValue(pressure.isDouble() ? pressure.toDouble() : 0.1);
    const QJsonValue spacer = defaults.value(QLatin1String("spacer_mm"));
    thickness_->setText(spacer.isUndefined() ? QString() : spacer.toVariant().toString());
    // One refresh now, so the panel is not blank until the first tick.
    refresh();
}

dock::~dock() = default;

QWidget* dock::build_pressure_group() {
    auto* group = new QGroupBox(QStringLiteral("Давление и регулирование"));
    auto* form = new QFormLayout(group);
    pressure_label_ = wrapped_label("pressure_label");
    target_label_ = wrapped_label("target_label");
    setpoint_ = new fzm::gui::decimal_spin_box;
    setpoint_->setObjectName(QStringLiteral("setpoint"));
    // The range tops out at 6.0, the same value pressure_limit returns when no options are set.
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
    // The setpoint is read when the button is clicked, not when the lambda is made.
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
    // Begin sends only true. Confirm, cancel and finish send whatever zero_session_ holds at the
    // moment of the click.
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
    // Button and result share one form row, and the row may wrap when the group is narrow.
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
    // Fields keep their size hint, so the thickness and material edits do not stretch to the
    // group's full width.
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
    // Valve rows are numbered 1 to 4 and take their captions from index n-1. valves_ ends up in
    // the same order, so valve n is valves_[n-1].
    for (int n = 1; n <= 4; ++n) {
        valve_row row;
        auto* cell = new QWidget;
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        row.name = new QLabel(names[n - 1]);
        // The qPrintable pointer lives only until the end of this expression, which is long enough
        // because wrapped_label copies it into a QLatin1String at once.
        row.state = wrapped_label(qPrintable(QStringLiteral("valve_%1_state").arg(n)));
        cell_layout->addWidget(row.name);
        cell_layout->addWidget(row.state);
        grid->addWidget(cell, n, 0);
        row.pulse = new QSpinBox;
        row.pulse->setObjectName(QStringLiteral("valve_%1_pulse").arg(n));
        // A pulse lasts from 1 to 60000 ms and starts at 10.
        row.pulse->setRange(1, 60000);
        row.pulse->setValue(10);
        grid->addWidget(row.pulse, n, 1);
        // Button index op runs 0 to 2, matching valve_operation's values, which is what makes the
        // cast in the lambda valid. Each lambda captures its own n and op by value.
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
    // The note spans all five columns under the last valve row and starts hidden.
    grid->addWidget(valve_note_, 5, 0, 1, 5);
    return group;
}

// ---- settings of the operating options, read by name (the options view sits in a higher library)

bool dock::demonstration() const {
    // With no options there is no demonstration. A missing property reads as false.
    return options_ && static_cast<QObject*>(options_)->property("impact_demonstration").toBool();
}

double dock::pressure_limit() const {
    if (!options_) {
        // Without options the limit is 6.0. With options, a missing property would read as 0.
        return 6.0;
    }
    return static_cast<QObject*>(options_)->property("pressure_limit").toDouble();
}

QJsonObject dock::impact_defaults() const {
    if (!options_) {
        return {};
    }
    // A missing or non-object property gives an empty object, so each default falls back
    // separately in the constructor.
    return static_cast<QObject*>(options_)->property("impact_defaults").toJsonObject();
}

void dock::pin(bool value) {
    // The base pin may narrow the allowed areas, so they are widened again afterwards.
    fzm::gui::dock::pin(value);
    setAllowedAreas(Qt::AllDockWidgetAreas);
}

void dock::stop_clicked() {
    command_feedback_ = true;
    emit stop_requested();
    // The panel is redrawn at once instead of waiting up to 100 ms for the timer.
    refresh();
}

void dock::open_controller_settings() {
    // The guarded pointer is null once the dialog is destroyed. While the dialog lives it is
    // brought forward rather than opened a second time.
    if (settings_dialog_) {
        settings_dialog_->showNormal();
        settings_dialog_->raise();
        settings_dialog_->activateWindow();
        return;
    }
    fzm::device* device = controller();
    // Opening is silently refused with no controller, during a run or in demonstration mode.
    if (!device || running_ || demonstration()) {
        return;
    }
    const QJsonObject settings = object(automation_of(device->status()), "controller_settings");
    // The controller must report settings values and allow writing, otherwise no dialog is made.
    if (object(settings, "values").isEmpty() || !flag(settings, "can_write")) {
        return;
    }
    settings_dialog_ = new controller_settings_dialog(device, settings, this);
    // Saving goes through the panel's request_settings_write, not through the dialog's own accept.
    // The first refresh passes an empty reason, so editing starts out allowed.
    connect(settings_dialog_->save_button(), &QPushButton::clicked, this, &dock::request_settings_write);
    settings_dialog_->refresh(device, settings, QString());
    settings_dialog_->show();
}

void dock::update_demonstration_view() {
    // A mode switch clears command feedback, retitles the panel, and either shows the emulation
    // note or clears the status line.
    command_feedback_ = false;
    const bool demo = demonstration();
    fzm::gui::dock::set_title(demo ? QStringLiteral("Управление P307 [Эмуляция]")
                                   : QStringLiteral("Управление P307"));
    show_status(demo ? QStringLiteral("Эмуляция REF/DUT: приборы не требуются.") : QString());
    refresh();
}

}  // namespace impact
