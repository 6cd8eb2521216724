// The baseline of the first-frame benchmark: a Qt Quick Controls window of the
// program's size with one button. Given a zud.db file, it first reads the rows the
// program's lists hold with bare statements (bench/data's bare twin of a full read)
// and keeps them while it runs.
#include <sqlite3.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "bench_data.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    zud::bench::BareCompactLists lists;
    if (argc > 1) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return 1;
        lists = zud::bench::bare_read_compact(db);
        sqlite3_close(db);
    }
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
