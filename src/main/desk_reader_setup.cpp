#include "main/desk_reader_setup.h"

#include <QThread>

#include "platform/log.h"
#include "ui/device_rows.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {

void MainReaderSink::tiles(std::vector<desk_reader::ReaderTile> tiles) {
    std::vector<ui::DeskReaderTile> rows;
    for (const auto& t : tiles) {
        ui::DeskReaderTile row;
        row.reader_id = QString::fromStdString(t.reader_id);
        row.reader_name = QString::fromStdString(t.reader_name);
        row.format_ok = t.format_ok;
        row.connect_failed = t.connect_failed;
        row.checking = t.checking;
        row.reads_ignored = t.reads_ignored;
        rows.push_back(row);
    }
    poster_->post([&globals = globals_, rows = std::move(rows)]() mutable {
        globals.devices().desk_readers()->reset_rows(std::move(rows));
    });
}

void MainReaderSink::tag_read(const std::string& tag) {
    poster_->post([&globals = globals_, &root = root_, tag = QString::fromStdString(tag)] {
        if (ui::devices::select_tag_row_if_listed(globals, tag)) {
            root.invoke_show_new_tag_dialog(tag, QString());
        }
    });
}

bool start_desk_reader_listener(Result<std::unique_ptr<desk_reader::KeySource>> source,
                                std::shared_ptr<desk_reader::ReaderSink> sink) {
    if (!source) {
        log::module("keyboard_rfid")
            ->error("Czytnik RFID (klawiatura) nie wystartował: {}", source.error());
        return false;
    }
    std::shared_ptr<desk_reader::KeySource> keys = std::move(*source);
    auto shared = std::make_shared<desk_reader::ReaderShared>();
    // The format check of a newly attached reader is not built yet: the reader
    // stays in its checking state and its node is not read.
    QThread* thread = QThread::create([keys, sink, shared] {
        desk_reader::ReaderListener listener(shared, *sink, *keys, nullptr);
        listener.run();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

}  // namespace zud::app
