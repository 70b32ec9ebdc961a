#include "app/main_win.h"

#include "app/engine.h"
#include "app/impact_sensitivity.h"
#include "app/log_view.h"
#include "app/osc.h"
#include "app/plot_units.h"
#include "app/plots.h"
#include "app/script_chooser.h"
#include "app/scripts_options_widget.h"
#include "app/startup.h"
#include "calibration/dock.h"
#include "comparison_calibration/dock.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "reference/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/data_model.h"
#include "sdk/core/logger.h"
#include "sdk/gui/editing.h"
#include "sdk/gui/icons.h"
#include "sdk/gui/options.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/script_json.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/dock.h"
#include "source/model.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

const QString current_script_key = QStringLiteral("options/current_script");
const QString current_impact_script_key = QStringLiteral("options/current_impact_script");
const QString current_comparison_script_key = QStringLiteral("options/current_comparison_script");
const QString impact_method_resource = QStringLiteral(":/impact/method.js");
const QString comparison_method_resource =
    QStringLiteral(":/comparison_calibration/comparison_calibration_method.js");
// Steps of the progress bar for the script's 0 to 1.
constexpr int progress_steps = 1000;

}  // namespace

main_win::main_win(QWidget* parent) : sealed_signals(parent) {
    setWindowTitle(tr("FZM-XQ %1.%2.%3 build %4").arg(0).arg(9).arg(0).arg(23));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    const QString folder = app::configuration_folder();
    QDir().mkdir(folder);
    autosave_path_ = folder + QStringLiteral("/workspace.fzm-krel");
    const QString log_folder = folder + QStringLiteral("/logs");
    QDir().mkpath(log_folder);
    fzm::logger::init(log_folder, 10, 2, 100);

    model_ = new fzm::data_model(this);

    if (fzm::scr::engine::hw_path == QLatin1String("./hw")) {
        fzm::scr::engine::hw_path = QCoreApplication::applicationDirPath() + QStringLiteral("/hw");
    }

    engine_ = new engine(this);
    engine_->set_project_model(model_);
    connect(engine_, &engine::results_changed, this, &main_win::proc_engine);

    auto* tool_bar = new QToolBar(this);
    tool_bar->setObjectName(QStringLiteral("toolbar"));
    tool_bar->setMovable(false);
    tool_bar->setFloatable(false);
    // The bench's style sheet is the tool bar's own: held by the whole application, it would have every
    // widget polished through its rules again at each reparent, a third of the start-up.
    QFile style(QStringLiteral(":/styles/fzm_styles"));
    if (style.open(QIODevice::ReadOnly)) {
        tool_bar->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    addToolBar(tool_bar);

    auto* open_action = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/open")), tr("Open"), this);
    connect(open_action, &QAction::triggered, this, &main_win::open);
    auto* save_action = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/save")), tr("Save"), this);
    connect(save_action, &QAction::triggered, this, &main_win::save_);
    tool_bar->addAction(open_action);
    tool_bar->addAction(save_action);
    tool_bar->addSeparator();

    options_dialog_ = new fzm::gui::options::dialog(this);
    options_dialog_->setWindowTitle(tr("Options"));
    scripts_page_ = new scripts_options_widget(this);
    options_dialog_->add_options_widget(tr("Script"), scripts_page_);
    options_dialog_->add_options_widget(tr("Units"), new fzm::gui::options::units::widget(this));
    auto* options_action =
        new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/options")), tr("Options"), this);
    connect(options_action, &QAction::triggered, options_dialog_, [this] { options_dialog_->exec(); });
    tool_bar->addAction(options_action);

    comparison_mode_action_ = new QAction(QString::fromUtf8("Калибровка методом сравнения"), this);
    comparison_mode_action_->setObjectName(QStringLiteral("comparison_mode_action"));
    comparison_mode_action_->setToolTip(
        QString::fromUtf8("Включить или выключить калибровку методом сравнения"));
    comparison_mode_action_->setCheckable(true);
    const QIcon comparison_dock_icon = build_composite_icons();
    connect(comparison_mode_action_, &QAction::triggered, this, &main_win::toggle_comparison);
    tool_bar->addSeparator();

    settings_ = new settings::dock(model_, this);
    connect(options_dialog_, &fzm::gui::options::dialog::applied, units_record(),
            [this] { units_record()->update_view(); });
    add_dock(settings_, QStringLiteral(":/icons/hw"), tr("Hard"), true);

    log_ = new log_view(this);
    add_dock(log_, QStringLiteral(":/icons/log"), tr("Log"), true);

    osc_ = new osc(model_, this);
    add_dock(osc_, QStringLiteral(":/icons/osc"), tr("Oscillogpaph"), true);

    reprod_ = new source::dock(units_record(), this);

    config_ = new config::dock(model_, reprod_model(), settings_, this);
    connect(config_, &config::dock::launch, this, &main_win::start_script);
    connect(settings_, &settings::dock::level_limit_changed, config_->config_model(),
            &config::model::set_level_limit);
    connect(settings_, &settings::dock::level_limit_loaded, config_->config_model(),
            &config::model::restore_level_limit);
    // The configuration follower: the ordinary configuration follows the ordinary modes.
    connect(settings_, &settings::dock::mode_changed, this, [this](int mode) {
        if (mode != 3 && mode != 4) {
            config_->set_mode(static_cast<settings::view::xq::modes>(mode));
        }
    });
    // The dock gets its title, columns and channel pickers from its mode: it has one from the start,
    // whether or not a workspace brings another later.
    config_->set_mode(static_cast<settings::view::xq::modes>(ordinary_mode()));
    config_toggle_ = add_dock(config_, QStringLiteral(":/icons/config"), tr("Config"), true);

    reference_ = new reference::dock(units_record(), this);
    add_dock(reference_, QStringLiteral(":/icons/reference"), tr("Ref XQ"), true);

    calibration_ = new calibration::dock(units_record(), this);
    add_dock(calibration_, QStringLiteral(":/icons/clbr"), tr("Cal XQ"), true);

    add_dock(reprod_, QStringLiteral(":/icons/source"), tr("Reprod XQ"), true);

    result_ = new result::dock(config_, units_record(), this);
    // The result follower: verification counts as not calibration for the result labels.
    connect(settings_, &settings::dock::mode_changed, this, [this](int mode) {
        if (mode != 3 && mode != 4) {
            result_->result_model()->set_calibration_mode(mode == 1);
        }
    });
    result_->result_model()->set_calibration_mode(ordinary_mode() == settings::view::xq::calibration);
    result_toggle_ = add_dock(result_, QStringLiteral(":/icons/result"), tr("Result"), true);

    impact_units_ = new settings::view::units(this);
    // A units record kept out of sight: its editors are built only if one is asked for.
    impact_units_->set_editors_when_shown(true);
    impact_units_->hide();

    impact_config_ = new config::dock(model_, reprod_model(), settings_, this);
    impact_config_->setObjectName(QStringLiteral("impact_config"));
    impact_config_->set_mode(settings::view::xq::impact);
    connect(impact_config_, &config::dock::launch, this, &main_win::start_script);
    impact_config_toggle_ = add_dock(impact_config_, QStringLiteral(":/icons/config"), QString(), true);

    impact_result_ = new result::dock(impact_config_, impact_units_, this);
    impact_result_->setObjectName(QStringLiteral("impact_result"));
    impact_result_->set_impact_mode(true);
    // The impact results keep their rows when configuration rows go.
    impact_result_->disconnect_config();
    impact_result_toggle_ = add_dock(impact_result_, QStringLiteral(":/icons/result"), QString(), true);

    p307_ = new impact::dock(model_, options_view(), this);
    p307_toggle_ =
        add_dock(p307_, QStringLiteral(":/icons/p307"), QString::fromUtf8("Управление P307"), true);
    splitDockWidget(impact_config_, p307_, Qt::Horizontal);
    p307_toggle_->setText(QStringLiteral("P307"));
    connect(p307_, &impact::dock::stop_requested, this, [this] { start_script(false); });

    connect(settings_, &settings::dock::p307_stop_clicked, this, &main_win::controller_stop);
    connect(settings_, &settings::dock::mode_changed, this, [this](int mode) { apply_mode(mode); });

    comparison_units_ = new settings::view::units(this);
    // A units record kept out of sight: its editors are built only if one is asked for.
    comparison_units_->set_editors_when_shown(true);
    comparison_units_->hide();

    comparison_result_ = new result::dock(config_, comparison_units_, this);
    comparison_result_->create_comparison_view();
    comparison_result_->disconnect_config();

    comparison_ = new comparison_calibration::dock(model_, options_view(), comparison_result_->result_model(),
                                                   engine_->plots(), this);
    fzm::gui::dock* comparison_config = comparison_->config_dock();
    comparison_config_toggle_ =
        add_dock(comparison_config, QStringLiteral(":/icons/config"), QString(), false);
    comparison_toggle_ = add_dock(comparison_, QString(), QString(), false);
    comparison_toggle_->setIcon(comparison_dock_icon);
    splitDockWidget(comparison_config, comparison_, Qt::Horizontal);
    comparison_result_toggle_ =
        add_dock(comparison_result_, QStringLiteral(":/icons/result"), QString(), false);
    splitDockWidget(comparison_, comparison_result_, Qt::Vertical);

    tool_bar->addAction(comparison_config_toggle_);
    tool_bar->addAction(comparison_mode_action_);
    if (auto* button = qobject_cast<QToolButton*>(tool_bar->widgetForAction(comparison_mode_action_))) {
        const int h = tool_bar->iconSize().height();
        button->setIconSize(QSize(static_cast<int>(std::lround(h * 32.0 / 24.0)), h));
    }
    tool_bar->addAction(comparison_toggle_);
    tool_bar->addAction(comparison_result_toggle_);
    // A series asks for the stop when it failed, its error set: it is finished with that error once the
    // engine has stopped.
    connect(comparison_, &comparison_calibration::dock::stop_requested, this, [this] {
        const QString failure = comparison_->running() ? comparison_->capture_error() : QString();
        stop_path(failure.isEmpty() ? QString() : QString::fromUtf8("Ошибка: ") + failure);
    });

    // However a series ends, no handler or timer of the script run runs once the series switches its
    // generator off; the method's own step that ended the series runs to its end (its log, its results).
    connect(comparison_, &comparison_calibration::dock::series_ending, engine_, &engine::close_run);
    connect(engine_, &engine::error_occured, this, &main_win::script_error);
    // A run that the guard stopped may have left the generator on or the impact machine going.
    connect(engine_, &engine::limit_exceeded, this, [this](const QString& message) { stop_path(message); });
    app::follow_units_record(units_record(), engine_->plots());

    plots_ = new plots(engine_, this);
    connect(comparison_result_, &result::dock::comparison_selected, this, &main_win::show_comparison_plots);
    app::follow_impact_results(impact_result_->result_model(), engine_->plots());
    add_dock(plots_, QStringLiteral(":/icons/plots"), tr("Plots"), true);

    resize(1024, 768);
    tool_bar->addSeparator();

    auto* script_label = new QLabel(tr("Script") + QStringLiteral(":"), this);
    script_label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    tool_bar->addWidget(script_label);

    scripts_folder_ = new QFileSystemModel(this);
    scripts_folder_->setNameFilters({QStringLiteral("*.js")});
    scripts_folder_->setFilter(QDir::Files);
    scripts_folder_->setNameFilterDisables(false);

    chooser_ = new app::script_chooser(this);
    chooser_->setObjectName(QStringLiteral("script_chooser"));
    chooser_->setFixedWidth(230);
    connect(chooser_, &QComboBox::currentIndexChanged, this, &main_win::update_chooser_tool_tip);
    connect(scripts_folder_, &QFileSystemModel::directoryLoaded, this, &main_win::set_scripts_files);
    connect(scripts_folder_, &QFileSystemModel::rowsInserted, this, &main_win::set_scripts_files,
            Qt::QueuedConnection);
    connect(scripts_folder_, &QFileSystemModel::rowsRemoved, this, &main_win::set_scripts_files,
            Qt::QueuedConnection);
    connect(scripts_folder_, &QFileSystemModel::dataChanged, this, &main_win::set_scripts_files,
            Qt::QueuedConnection);

    set_scripts_files();
    select_script(QSettings().value(current_script_key).toString());

    connect(scripts_page_, &scripts_options_widget::script_path_changed, this, &main_win::set_scripts_files);
    tool_bar->addWidget(chooser_);

    run_action_ = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/play")), tr("Run"), this);
    run_action_->setObjectName(QStringLiteral("run_action"));
    connect(run_action_, &QAction::triggered, this, &main_win::generator_off);
    connect(run_action_, &QAction::triggered, this, &main_win::evalute_script);
    tool_bar->addAction(run_action_);

    // Both slots lock and unlock what a run holds by the engine's own state: a signal alone may come
    // from elsewhere.
    connect(engine_, &engine::started, this, &main_win::disable_start_button);
    connect(engine_, &engine::stoped, this, &main_win::enable_start_button);

    stop_action_ = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/stop1")), tr("Stop"), this);
    stop_action_->setObjectName(QStringLiteral("stop_action"));
    connect(stop_action_, &QAction::triggered, this, [this] { start_script(false); });
    tool_bar->addAction(stop_action_);

    // What a script reports of its progress (fzm.progress), on the tool bar while a run is going.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("run_progress"));
    progress_->setRange(0, progress_steps);
    progress_->setFixedWidth(120);
    progress_->setToolTip(QString::fromUtf8("Ход выполнения скрипта"));
    progress_action_ = tool_bar->addWidget(progress_);
    progress_action_->setVisible(false);
    connect(engine_, &engine::progress_changed, progress_, [this] {
        progress_->setValue(static_cast<int>(std::lround(engine_->progress() * progress_steps)));
    });

    // The operator's method also runs in private engines (impact statistics, the comparison launch
    // checks), from the autoload on: the run guard holds them to the same limits.
    apply_run_limits();
    connect(options_dialog_, &fzm::gui::options::dialog::applied, this, &main_win::apply_run_limits);
    for (result::dock* results : {result_, impact_result_, comparison_result_}) {
        results->result_model()->set_script_guard(engine_->guard());
    }
    comparison_->set_script_guard(engine_->guard());
    p307_->set_script_guard(engine_->guard());

    autoload();
    apply_mode(mode());
    fzm::logger::info(QStringLiteral("fzm-xq"), tr("start"));
}

main_win::~main_win() {
    // A window that was never closed (closing is the program's way out) still shuts down in order.
    if (!shut_down_) {
        shut_down(false);
        fzm::logger::info(QStringLiteral("fzm-xq"), tr("finish"));
    }
}

void main_win::closeEvent(QCloseEvent* event) {
    if (!shut_down_ && (busy() || loading_workspace_)) {
        // Half a workspace is restored (a signal may come while a box of the load waits): the autosave
        // would mix it with the session before, so the close comes back once the load has ended.
        event->ignore();
        QTimer::singleShot(100, this, [this] {
            if (unattended_close_) {
                close_unattended();
            } else {
                close();
            }
        });
        return;
    }
    if (!shut_down_) {
        const QString failure = shut_down(true);
        // The session would be gone with the window: the operator may keep it and save it elsewhere.
        if (!failure.isEmpty() && !unattended_close_ && !close_without_autosave(failure)) {
            shut_down_ = false;
            // The window stays in use: the live monitor that the shutdown stopped goes on as before.
            comparison_->set_monitoring(mode() == 4);
            event->ignore();
            return;
        }
        fzm::logger::info(QStringLiteral("fzm-xq"), tr("finish"));
    }
    QMainWindow::closeEvent(event);
}

void main_win::close_unattended() {
    unattended_close_ = true;
    // An edit left open is applied before the autosave is written, and a refusal of it would wait for an
    // answer nobody gives.
    const bool before = fzm::gui::prompt::set_unattended(true);
    fzm::gui::finish_open_edit(this);
    close();
    // A view that refused the edit tells it a turn of the event loop later; whether the close turned the
    // loop once more depends on the machine's speed, so what it left posted is delivered while the end
    // still sends boxes to the log.
    QCoreApplication::sendPostedEvents();
    fzm::gui::prompt::set_unattended(before);
}

bool main_win::close_without_autosave(const QString& reason) {
    const QString text =
        tr("The workspace could not be saved:") + QLatin1Char('\n') + reason + QStringLiteral("\n\n") +
        tr("Close the program without saving it? No keeps the window open: free some space, or "
           "save the workspace elsewhere with Save.");
    return fzm::gui::prompt::warning(this, tr("Autosave workspace"), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
}

QString main_win::shut_down(bool note) {
    shut_down_ = true;
    // No handler of a run may answer what the shutdown switches off.
    engine_->stop();
    comparison_->finish_run(QString::fromUtf8("Закрытие приложения"));
    comparison_->set_monitoring(false);
    // A run still going would leave the generator on and the impact machine unstopped.
    if (running_) {
        stop_path();
    }
    store_current_script(impact_category_, comparison_category_);
    return write_autosave(note);
}

bool main_win::save_session() {
    if (shut_down_) {
        // The shutdown writes it, or has.
        return true;
    }
    if (busy() || loading_workspace_) {
        // Half a workspace is restored: written now it would mix with the session before. The end of the
        // session, if it comes, writes it once the load has ended.
        fzm::logger::warning(
            QStringLiteral("fzm-xq"),
            QStringLiteral("The autosave workspace is not written while a workspace loads: ") +
                autosave_path_);
        return false;
    }
    store_current_script(impact_category_, comparison_category_);
    return write_autosave(false).isEmpty();
}

QString main_win::write_autosave(bool note) {
    if (autoload_failed_) {
        return {};
    }
    // A large workspace takes seconds to write: the window stays with a note until it is written.
    std::unique_ptr<QProgressDialog> saving;
    if (note) {
        saving = std::make_unique<QProgressDialog>(this);
        saving->setObjectName(QStringLiteral("workspace_saving"));
        saving->setWindowTitle(windowTitle());
        saving->setLabelText(QString::fromUtf8("Сохранение рабочего пространства…"));
        saving->setCancelButton(nullptr);
        saving->setRange(0, 0);
        saving->setMinimumDuration(0);
        saving->setWindowModality(Qt::WindowModal);
        saving->show();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QElapsedTimer shown;
        shown.start();
        do {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        } while (!(saving->windowHandle() && saving->windowHandle()->isExposed()) && shown.elapsed() < 500);
        saving->repaint();
    }
    QString error;
    // A refused save would lose the session: a workspace too large to load is written all the same, and
    // the next start sets it aside and says so.
    const bool saved = save_workspace(autosave_path_, &error, false);
    if (saving) {
        QGuiApplication::restoreOverrideCursor();
    }
    if (!saved) {
        fzm::logger::error(QStringLiteral("fzm-xq"),
                           QStringLiteral("Cannot write the autosave workspace: ") + autosave_path_ +
                               (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        return autosave_path_ + (error.isEmpty() ? QString() : QLatin1Char('\n') + error);
    }
    return {};
}

void main_win::showEvent(QShowEvent* event) {
    fit_to_screen();
    QMainWindow::showEvent(event);
}

bool main_win::event(QEvent* event) {
    // A window manager puts its frame around the window only once the window is on screen, after the fit
    // made when it was shown: the title bar would stay above the screen, or the bottom below it. The
    // window is fitted again once it is moved or painted with a frame it was not fitted with.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Paint) && isVisible() &&
        frameGeometry().size() - size() != fitted_frame_) {
        fit_to_screen_later();
    }
    return QMainWindow::event(event);
}

void main_win::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Docks shown at once can push the window past the screen; it is brought back once they have settled.
    const bool grew = event->size().width() > event->oldSize().width() ||
                      event->size().height() > event->oldSize().height();
    if (grew && isVisible()) {
        fit_to_screen_later();
    }
}

void main_win::fit_to_screen_later() {
    if (fit_pending_) {
        return;
    }
    fit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        fit_pending_ = false;
        fit_to_screen();
    });
}

void main_win::fit_to_screen() {
    fitted_frame_ = frameGeometry().size() - size();
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return;
    }
    const QScreen* display = screen();
    if (!display) {
        return;
    }
    const QRect available = display->availableGeometry();
    const QSize frame_extra = fitted_frame_;
    const QSize fitted = size().boundedTo(available.size() - frame_extra);
    if (fitted != size()) {
        resize(fitted);
    }
    QRect frame = frameGeometry();
    if (frame.right() > available.right()) {
        frame.moveRight(available.right());
    }
    if (frame.bottom() > available.bottom()) {
        frame.moveBottom(available.bottom());
    }
    if (frame.left() < available.left()) {
        frame.moveLeft(available.left());
    }
    if (frame.top() < available.top()) {
        frame.moveTop(available.top());
    }
    if (frame.topLeft() != frameGeometry().topLeft()) {
        move(frame.topLeft());
    }
}

QAction* main_win::add_dock(fzm::gui::dock* dock, const QString& icon, const QString& tool_tip,
                            bool on_tool_bar) {
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->pin(true);
    dock->close();
    // Every dock of the window may be open at once: each must be able to give way to the others. Closed
    // first, the dock takes its scroll area only when it is first shown.
    dock->fit_small();
    QAction* toggle = dock->toggleViewAction();
    if (!icon.isEmpty()) {
        toggle->setIcon(fzm::gui::shared_icon(icon));
    }
    if (!tool_tip.isEmpty()) {
        toggle->setToolTip(tool_tip);
    }
    if (on_tool_bar) {
        if (auto* bar = findChild<QToolBar*>(QStringLiteral("toolbar"))) {
            bar->addAction(toggle);
        }
    }
    return toggle;
}

QIcon main_win::build_composite_icons() {
    const QIcon config_icon = fzm::gui::shared_icon(QStringLiteral(":/icons/config"));
    const QIcon osc_icon = fzm::gui::shared_icon(QStringLiteral(":/icons/osc"));
    comparison_mode_action_->setIcon(fzm::gui::painted_icon(QSize(32, 24), [config_icon](QPainter& painter) {
        config_icon.paint(&painter, QRect(0, 0, 24, 24));
        QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawArc(QRectF(23, 12, 8, 8), 720, 4320);
    }));
    return fzm::gui::painted_icon(QSize(24, 24), [osc_icon](QPainter& painter) {
        osc_icon.paint(&painter, QRect(0, -6, 24, 24));
        osc_icon.paint(&painter, QRect(0, 6, 24, 24));
    });
}

settings::view::xq* main_win::options_view() const {
    return settings_->options_view();
}

settings::view::units* main_win::units_record() const {
    return settings_->units_view();
}

int main_win::mode() const {
    return static_cast<int>(options_view()->mode());
}

int main_win::ordinary_mode() const {
    const int current = mode();
    return current == 3 || current == 4 ? last_ordinary_mode_ : current;
}

bool main_win::busy() const {
    return settings_ && settings_->loading();
}

QObject* main_win::options_object() const {
    return options_view();
}

QObject* main_win::units_object() const {
    return units_record();
}

QObject* main_win::osc_object() const {
    return osc_;
}

QObject* main_win::config_object() const {
    switch (mode()) {
        case 4:
            return comparison_;
        case 3:
            return impact_config_->config_model();
        default:
            return config_->config_model();
    }
}

QObject* main_win::reference_object() const {
    return reference_->response_model();
}

QObject* main_win::calibration_object() const {
    return calibration_->response_model();
}

QObject* main_win::reprod_object() const {
    return reprod_model();
}

source::model* main_win::reprod_model() const {
    return static_cast<source::model*>(reprod_->response_model());
}

QObject* main_win::result_object() const {
    switch (mode()) {
        case 4:
            return comparison_result_->result_model();
        case 3:
            return impact_result_->result_model();
        default:
            return result_->result_model();
    }
}

QObject* main_win::p307_object() const {
    return p307_;
}

QObject* main_win::comparison_object() const {
    return comparison_;
}

void main_win::store_current_script(bool impact, bool comparison) {
    const QString key = comparison ? current_comparison_script_key
                                   : (impact ? current_impact_script_key : current_script_key);
    QSettings().setValue(key, current_script_path());
}

void main_win::apply_mode(int mode) {
    const bool impact = mode == 3;
    const bool comparison = mode == 4;
    comparison_mode_action_->setChecked(comparison);

    const bool category_changed = impact != impact_category_ || comparison != comparison_category_;
    if (category_changed) {
        if (comparison_category_) {
            comparison_script_ = current_script_path();
        }
        store_current_script(impact_category_, comparison_category_);
        QSettings settings;
        QString path;
        if (comparison) {
            path = !comparison_script_.isEmpty()
                       ? comparison_script_
                       : settings.value(current_comparison_script_key, comparison_method_resource).toString();
        } else if (impact) {
            path = settings.value(current_impact_script_key, impact_method_resource).toString();
        } else {
            path = settings.value(current_script_key).toString();
        }
        select_script(path);
        impact_category_ = impact;
        comparison_category_ = comparison;
    }

    config_toggle_->setVisible(!impact && !comparison);
    result_toggle_->setVisible(!impact && !comparison);
    impact_config_toggle_->setVisible(impact);
    impact_result_toggle_->setVisible(impact);
    p307_toggle_->setVisible(impact);

    comparison_->set_monitoring(comparison);

    for (QAction* toggle : {comparison_config_toggle_, comparison_toggle_, comparison_result_toggle_}) {
        toggle->setVisible(comparison);
    }
    // The docks of the category left go before those of the category entered come: for a moment both
    // would need room, and the window would grow to give it and keep that size.
    QList<QWidget*> leaving;
    QList<QWidget*> entering;
    // A dock of another category goes; one of this category opens when the category changed.
    const auto place = [&](QWidget* d, bool of_this_category) {
        if (!of_this_category) {
            leaving << d;
        } else if (category_changed) {
            entering << d;
        }
    };
    for (QWidget* d :
         std::initializer_list<QWidget*>{comparison_->config_dock(), comparison_, comparison_result_}) {
        place(d, comparison);
    }
    const bool ordinary = !impact && !comparison;
    place(config_, ordinary);
    place(result_, ordinary);
    place(impact_config_, impact);
    place(impact_result_, impact);
    // The P307 panel is never opened by a mode change.
    if (!impact) {
        leaving << p307_;
    }
    if (ordinary) {
        last_ordinary_mode_ = mode;
    }
    for (QWidget* d : std::as_const(leaving)) {
        d->hide();
    }
    for (QWidget* d : std::as_const(entering)) {
        d->show();
    }
}

void main_win::toggle_comparison(bool checked) {
    if (!running_ && !busy()) {
        // A tool button takes no focus, so an edit still open in a settings field is finished first:
        // the option rows are rebuilt for the new mode, and the field goes with its text.
        fzm::gui::finish_open_edit(settings_);
        options_view()->set_mode(checked ? 4 : last_ordinary_mode_);
    }
    comparison_mode_action_->setChecked(mode() == 4);
    if (mode() == 4 && checked) {
        comparison_->config_dock()->raise();
    }
}

void main_win::show_comparison_plots(const QString& measurement_file) {
    if (mode() == 4 && comparison_->show_result_plots(measurement_file)) {
        plots_->show();
    }
}

void main_win::update_chooser_tool_tip() {
    chooser_->setToolTip(chooser_->currentText() + QStringLiteral("\n") + current_script_path());
}

void main_win::proc_engine() {
    // The engine's results are the script's own business; taking them keeps the engine's contract.
    (void)engine_->get_results();
}

QJSValue main_win::analog_input(QString path) {
    fzm::data_model_node* node = model_->node(path);
    if (!node) {
        return QJSValue(QJSValue::NullValue);
    }
    QJSEngine::setObjectOwnership(node, QJSEngine::CppOwnership);
    return engine_->qml_engine()->newQObject(node);
}

bool main_win::configure_plot_units(const QJSValue& units) {
    const std::optional<QJsonObject> object = fzm::scr::script_json::object_argument(units);
    return object && configure_plot_units(*object);
}

bool main_win::configure_plot_units(QJsonObject units) {
    return app::configure_plot_units(engine_->plots(), units);
}
