// The baseline of the first-frame benchmark: an empty Qt Quick Controls window
// of the program's size with one button, and nothing else.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1280
    height: 900
    visible: true
    title: "first frame"
    Button { text: "OK" }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
