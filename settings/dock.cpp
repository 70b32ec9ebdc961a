#include "settings/dock.h"

#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/logger.h"
#include "sdk/gui/config_widget.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/engine.h"
#include "settings/units_record.h"

#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QJsonObject>
#include <QLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace settings {

namespace {

const QString controller_type = QStringLiteral("P307");

// A tab page that holds one view edge to edge, so the page can be held still without touching the
// view's own enabled state (the script lock owns that). The page is in its tab before its view is made
// in it: a built view moved into another parent is restyled widget by widget.
QWidget* add_page(QTabWidget* tabs, const QString& title) {
    auto* page = new QWidget(tabs);
    tabs->addTab(page, title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return page;
}

// What a device reports of its generator: on, off, or nothing (no generator, or one that does not say).
enum class generator_state { on, off, unknown };

generator_state generator_state_of(const fzm::device* device) {
    const QJsonObject status = device->status();
    for (auto it = status.begin(); it != status.end(); ++it) {
        // Status keys are "NN_name".
        if (it.key().size() > 3 && it.key().at(2) == u'_' && QStringView(it.key()).sliced(3) == u"dac") {
            const QJsonValue value = it.value().toObject().value(QStringLiteral("value"));
            if (value.isBool()) {
                return value.toBool() ? generator_state::on : generator_state::off;
            }
        }
    }
    return generator_state::unknown;
}

QList<fzm::device*> top_level_devices(const fzm::data_model* model) {
    QList<fzm::device*> devices;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        if (auto* device = qobject_cast<fzm::device*>(model->node(model->index(row, 0)))) {
            devices.append(device);
        }
    }
    return devices;
}

// The controller's automation status: "13_control" / "automation_status"; empty without a controller.
QJsonObject automation_status(const fzm::device* controller) {
    if (!controller) {
        return {};
    }
    return controller->status()
        .value(QStringLiteral("13_control"))
        .toObject()
        .value(QStringLiteral("automation_status"))
        .toObject();
}

}  // namespace

dock::dock(fzm::data_model* model, QWidget* parent) : fzm::gui::dock(parent), model_(model) {
    setObjectName(QStringLiteral("hw"));
    set_title(tr("Settings"));

    tabs_ = new QTabWidget(this);
    setWidget(tabs_);

    hardware_ = new fzm::gui::config::widget(model_, QString(fzm::scr::engine::hw_path), this);
    tabs_->addTab(hardware_, tr("Hardware"));

    options_page_ = add_page(tabs_, tr("Options"));
    options_ = new view::xq(model_, options_page_);
    options_page_->layout()->addWidget(options_);
    connect(options_, &view::xq::level_limit_changed, this, &dock::level_limit_changed);
    connect(options_, &view::xq::level_limit_loaded, this, &dock::level_limit_loaded);
    connect(options_, &view::xq::mode_changed, this, &dock::mode_changed);

    units_page_ = add_page(tabs_, tr("Units"));
    units_ = new view::units(units_page_);
    // The units tab is seldom the one shown: its combo boxes wait until it is.
    units_->set_editors_when_shown(true);
    units_page_->layout()->addWidget(units_);
    // The record builds no rows by itself; the visible one shows them from the start, not only after a
    // workspace load.
    units_->update_view();

    build_controller_panel();
}

dock::~dock() = default;

void dock::set_settle_ms(int ms) {
    settle_ms_ = std::max(0, ms);
}

QString dock::controller_log_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quandor/zelpin/logs");
}

void dock::stop_dac() {
    if (fzm::device* generator = options_->dac()) {
        // A run and Stop go on regardless; the log must not let an exciter still driven pass for one at rest.
        if (!generator->set(QStringLiteral("dac"), false)) {
            fzm::logger::error(
                QStringLiteral("fzm-xq"),
                QStringLiteral("ЦАП не подтвердил команду отключения: ") + generator->full_name());
        }
    }
}

fzm::device* dock::selected_controller() const {
    if (!tree_ || !model_) {
        return nullptr;
    }
    QModelIndex index = tree_->currentIndex();
    // The tree may show the data model through proxies; the node lives behind the last of them.
    while (index.isValid() && index.model() != model_) {
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
        if (!proxy) {
            return nullptr;
        }
        index = proxy->mapToSource(index);
    }
    if (!index.isValid()) {
        return nullptr;
    }
    auto* device = qobject_cast<fzm::device*>(model_->node(index));
    if (!device || device->device_type() != controller_type) {
        return nullptr;
    }
    return device;
}

void dock::build_controller_panel() {
    frame_ = hardware_->findChild<QFrame*>(QStringLiteral("p307Controls"));
    tree_ = hardware_->findChild<QTreeView*>(QStringLiteral("view"));
    if (!frame_) {
        return;
    }
    QLayout* layout = frame_->layout();
    stop_button_ = frame_->findChild<QPushButton*>(QStringLiteral("p307StopButton"));
    if (!layout || !tree_ || !stop_button_) {
        frame_ = nullptr;
        return;
    }

    stop_button_->setText(QStringLiteral("Стоп и сброс"));
    connect(stop_button_, &QPushButton::clicked, this, [this] {
        if (fzm::device* controller = selected_controller()) {
            emit p307_stop_clicked(controller);
        }
    });

    service_button_ = new QPushButton(QStringLiteral("Сервисный режим"), frame_);
    service_button_->setObjectName(QStringLiteral("p307ServiceButton"));
    service_button_->setCheckable(true);
    log_button_ = new QPushButton(QStringLiteral("Журнал"), frame_);
    log_button_->setObjectName(QStringLiteral("p307LogButton"));
    for (QPushButton* button : {service_button_, log_button_}) {
        button->setMinimumHeight(stop_button_->minimumHeight());
        button->setSizePolicy(stop_button_->sizePolicy());
        layout->addWidget(button);
    }

    demo_box_ = new QCheckBox(QStringLiteral("Демонстрационные REF/DUT (эмуляция)"), frame_);
    demo_box_->setObjectName(QStringLiteral("p307DemoCheck"));
    demo_box_->setToolTip(
        QStringLiteral("Синхронные импульсы в пКл без подключения P307 и АЦП. Результаты и "
                       "осциллограммы помечаются как эмуляция."));
    layout->addWidget(demo_box_);

    connect(demo_box_, &QCheckBox::clicked, this, [this](bool checked) {
        options_->set_impact_demonstration(checked);
        refresh_panel();
    });
    connect(service_button_, &QPushButton::clicked, this, &dock::switch_service_mode);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &dock::refresh_panel);
    connect(options_, &view::xq::impact_demonstration_changed, this, &dock::refresh_panel);
    connect(log_button_, &QPushButton::clicked, this, &dock::open_log_folder);

    timer_ = new QTimer(frame_);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (frame_->isVisible()) {
            refresh_panel();
        }
    });
    timer_->start();
    refresh_panel();
}

bool dock::service_switch_allowed() const {
    return !options_->locked() && !(options_->mode() == view::xq::impact && options_->impact_demonstration());
}

void dock::refresh_panel() {
    if (!frame_) {
        return;
    }
    // Setting the states here is no click: clicked() is not emitted by setChecked.
    demo_box_->setChecked(options_->impact_demonstration());
    demo_box_->setEnabled(!options_->locked());

    const QJsonObject status = automation_status(selected_controller());
    const bool service_on = status.value(QStringLiteral("fresh_status")).toBool() &&
                            status.value(QStringLiteral("service_mode")).toBool();
    const bool pending = status.value(QStringLiteral("action")).toString() == QLatin1String("service_mode") &&
                         status.value(QStringLiteral("action_pending")).toBool();
    const bool allowed = service_switch_allowed();

    service_button_->setChecked(service_on);
    service_button_->setEnabled(allowed && status.value(QStringLiteral("can_set_service_mode")).toBool());

    QString tip;
    if (pending) {
        tip = QStringLiteral("Ожидается подтверждение переключения");
    } else if (allowed) {
        tip = status.value(QStringLiteral("service_mode_block_reason")).toString();
        if (tip.isEmpty()) {
            tip = service_on ? QStringLiteral("Выйти из сервисного режима")
                             : QStringLiteral("Включить сервисный режим");
        }
    } else {
        tip = QStringLiteral("Переключение недоступно во время опыта или эмуляции.");
    }
    service_button_->setToolTip(tip);
}

void dock::switch_service_mode(bool checked) {
    fzm::device* controller = selected_controller();
    if (controller && service_switch_allowed() &&
        automation_status(controller).value(QStringLiteral("can_set_service_mode")).toBool()) {
        controller->set(QStringLiteral("set_service_mode"), checked);
    }
    // The button shows what the controller reports, not what was clicked.
    refresh_panel();
}

void dock::open_log_folder() {
    const QString folder = controller_log_folder();
    if (QFileInfo(folder).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        return;
    }
    fzm::gui::prompt::warning(
        this, QStringLiteral("Журнал P307"),
        QStringLiteral("Не удалось открыть папку журнала: %1").arg(QDir::toNativeSeparators(folder)),
        QMessageBox::Ok);
}

void dock::set_loading(bool loading) {
    if (loading_ == loading) {
        return;
    }
    loading_ = loading;
    if (!loading) {
        hold_pages(false);
    }
    emit loading_changed(loading);
}

void dock::hold_pages(bool held) {
    // The operator must not edit options or units that the load is about to replace; only the settling
    // wait serves events, so only it needs the pages held.
    if (pages_held_ == held) {
        return;
    }
    pages_held_ = held;
    options_page_->setEnabled(!held);
    units_page_->setEnabled(!held);
}

bool dock::load(const QDomElement& hw) {
    if (loading_) {
        return false;
    }
    const auto child = [&hw](const QString& name) {
        return hw.isNull() ? QDomElement() : hw.firstChildElement(name);
    };
    set_loading(true);

    // A generator running before the restore may have been stopped by it without a word: what each device
    // reports now is kept.
    bool generator_was_on = false;
    for (const fzm::device* device : top_level_devices(model_)) {
        generator_was_on = generator_was_on || generator_state_of(device) == generator_state::on;
    }

    hardware_->load(child(QStringLiteral("hardware")));
    hardware_problem_ = hardware_->load_problem();

    // Whatever the restored settings say, no generator may be left running. The devices need time to
    // settle only when a generator was on, or when one took the switch-off without saying how it was.
    bool settle = generator_was_on;
    for (fzm::device* device : top_level_devices(model_)) {
        const generator_state state = generator_state_of(device);
        const bool taken = device->set(QStringLiteral("dac"), false);
        settle = settle || state == generator_state::on || (taken && state == generator_state::unknown);
    }

    // Let the devices settle; events stay served, which is why loading() guards the actions meanwhile.
    if (settle) {
        hold_pages(true);
        const QPointer<dock> self(this);
        QElapsedTimer started;
        started.start();
        while (started.elapsed() < settle_ms_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!self) {
                return false;
            }
            QThread::msleep(100);
        }
    }

    options_->load(child(QStringLiteral("options")));
    units_->load(child(QStringLiteral("units")));
    set_loading(false);
    return true;
}

void dock::save(QDomElement& hw) const {
    QDomDocument document = hw.ownerDocument();
    QDomElement hardware = document.createElement(QStringLiteral("hardware"));
    hw.appendChild(hardware);
    hardware_->save(hardware);
    QDomElement options = document.createElement(QStringLiteral("options"));
    hw.appendChild(options);
    options_->save(options);
    QDomElement units = document.createElement(QStringLiteral("units"));
    hw.appendChild(units);
    units_->save(units);
}

}  // namespace settings
