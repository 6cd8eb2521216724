// The program's entry: runs on the first thread, which is the UI thread.
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

#include "main/startup.h"
#include "platform/app_paths.h"
#include "platform/log.h"
#include "platform/qt/qt_message_box.h"
#include "platform/system.h"

int main(int argc, char* argv[]) {
    using namespace zud;
    QApplication qt_app(argc, argv);
    QApplication::setApplicationName("velmorandi_quintarok");
    QApplication::setApplicationVersion(app::kVersion);

    LinuxAppPaths paths;
    QtMessageBox boxes;
    auto fail = [&](const app::StartupFailure& failure) {
        boxes.show_error(failure.caption, failure.text);
        return failure.exit_code;
    };

    SingleInstanceLock instance(paths.runtime_dir(), app::kSingleInstanceName);
    if (instance.state() == SingleInstanceLock::State::AlreadyRunning) {
        auto failure = app::already_running_failure();
        boxes.show_info(failure.caption, failure.text);
        return failure.exit_code;
    }

    auto prepared = app::prepare_folders_and_log(paths);
    if (prepared.failure) {
        return fail(*prepared.failure);
    }
    auto logger = log::module("");

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("appVersion", QString(app::kVersion));
    QString load_error;
    QObject::connect(&engine, &QQmlApplicationEngine::warnings,
                     [&](const QList<QQmlError>& warnings) {
                         for (const auto& w : warnings) {
                             load_error += w.toString() + "\n";
                         }
                     });
    engine.load(QUrl(QStringLiteral("qrc:/ui/AppWindow.qml")));
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) {
        std::string error = load_error.trimmed().toStdString();
        logger->error("Nie udało się zainicjalizować interfejsu: {}", error);
        return fail(app::ui_init_failure(error));
    }

    window->show();
    int rc = QApplication::exec();
    if (rc != 0) {
        logger->error("UI event loop exited with error: {}", rc);
    }
    return 0;
}
