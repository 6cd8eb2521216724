/*
 * Runs the desk reader on background threads and brings its results to the window through the
 * poster, so the UI globals are touched on the UI thread only. The listener reads the keys, while
 * checks and reconfigurations each get a detached thread. These threads and the UI handlers share
 * their state through shared pointers, since they go on after the start function has returned. The
 * settings button and the answer to the format question are connected even when there is no key
 * source.
 */
#include "main/workers/desk_reader_setup.h"

#include <QThread>
#include <atomic>
#include <system_error>
#include <thread>

#include "desk_reader/reader_config.h"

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
    // The rows are converted before posting and then moved along. The lambda refers to the globals
    // and not to the sink, so it does not depend on the sink still existing; `mutable` is what
    // lets it move the captured rows.
    poster_->post([&globals = globals_, rows = std::move(rows)]() mutable {
        ui::devices::sync_rows(*globals.devices().desk_readers(), std::move(rows),
                               [](const ui::DeskReaderTile& tile) { return tile.reader_id; });
    });
}

void MainReaderSink::tag_read(const std::string& tag) {
    poster_->post([&globals = globals_, &root = root_, tag = QString::fromStdString(tag)] {
        if (ui::devices::select_tag_row_if_listed(globals, tag)) {
            root.invoke_show_new_tag_dialog(tag, QString());
        }
    });
}

bool start_desk_reader(ui::SharedGlobals& globals, std::shared_ptr<UiPoster> poster,
                       std::shared_ptr<desk_reader::ReaderSink> sink,
                       Result<std::unique_ptr<desk_reader::KeySource>> source,
                       std::shared_ptr<HidBackend> backend) {
    auto shared = std::make_shared<desk_reader::ReaderShared>();
    auto gate = std::make_shared<desk_reader::ConsentGate>();
    // One flag is shared by all presses of the settings button, so each reconfiguration can see
    // whether another is running.
    auto rewrite_running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<desk_reader::KeySource> keys;
    if (source) {
        keys = std::move(*source);
    }
    desk_reader::ReaderConfigDeps deps;
    // This is a bare pointer. It stays valid in the threads because `detach` gives each of them a
    // shared pointer to the same backend.
    deps.backend = backend.get();
    deps.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    deps.now = [] { return std::chrono::steady_clock::now(); };
    deps.set_full_mode = [keys](bool full) {
        // Without a key source the mode switch does nothing, so the code using deps need not know
        // about that case.
        if (keys) {
            keys->set_full_mode(full);
        }
    };
    deps.post_tiles = [sink, shared] { sink->tiles(desk_reader::reader_tiles(*shared)); };
    deps.ask_consent = [gate, poster, &globals] {
        return gate->ask([&] {
            return poster->post([&globals] {
                auto& reader = globals.keyboard_reader();
                // The counter goes up with each question, say from 0 to 1 and then to 2, so a
                // repeated question is still a change of value. The answer comes back through the
                // gate.
                reader.set_format_prompt_count(reader.format_prompt_count() + 1);
            });
        });
    };
    // Each thread holds what it uses; none is joined.
    auto detach = [backend](std::function<void()> body) {
        // If the thread cannot start, its work is dropped and logged. Uncaught, the exception
        // would escape into a UI handler or the listener.
        try {
            std::thread([backend, body = std::move(body)] { body(); }).detach();
        } catch (const std::system_error& e) {
            log::module("keyboard_rfid")
                ->error("[keyboard_rfid] Nie udało się uruchomić wątku czytnika: {}", e.what());
        }
    };
    globals.keyboard_reader().on_answer_format_prompt([gate](bool allow) { gate->answer(allow); });
    globals.devices().on_configure_desk_reader(
        [shared, rewrite_running, deps, detach](const QString& reader_id) {
            // The id is converted here, so the thread owns its own string.
            detach([shared, rewrite_running, deps, id = reader_id.toStdString()] {
                desk_reader::reconfigure_keyboard_reader(*shared, *rewrite_running, id, deps);
            });
        });

    if (!keys) {
        log::module("keyboard_rfid")
            ->error("Czytnik RFID (klawiatura) nie wystartował: {}", source.error());
        return false;
    }
    // The check gets its own thread because it may sleep or wait for the user's answer, and the
    // listener has to go on reading meanwhile.
    auto check = [shared, deps, detach](std::int64_t id) {
        detach([shared, deps, id] { desk_reader::keyboard_reader_connected(*shared, id, deps); });
    };
    QThread* thread = QThread::create([keys, sink, shared, check] {
        // The listener takes the sink and the key source by reference; the shared pointers
        // captured by the thread body keep both alive while run() works.
        desk_reader::ReaderListener listener(shared, *sink, *keys, check);
        listener.run();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

}  // namespace zud::app
