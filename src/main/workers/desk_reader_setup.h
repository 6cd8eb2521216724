// Start-up of the desk RFID reader's listener: its thread over the Linux key
// source, its tile and its tags posted to the window. When the source cannot be
// opened (no udev, no access) the program runs without the reader.
#pragma once

#include <memory>

#include "desk_reader/listener.h"
#include "platform/hid_backend.h"
#include "platform/ui_poster.h"

namespace zud::ui {
class SharedGlobals;
class RootState;
}  // namespace zud::ui

namespace zud::app {

// The listener's results applied to the globals on the UI thread.
class MainReaderSink : public desk_reader::ReaderSink {
public:
    MainReaderSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                   ui::RootState& root)
        : poster_(std::move(poster)), globals_(globals), root_(root) {}
    void tiles(std::vector<desk_reader::ReaderTile> tiles) override;
    // A known tag is selected; an unknown one opens the new-tag dialog.
    void tag_read(const std::string& tag) override;

private:
    std::shared_ptr<UiPoster> poster_;
    ui::SharedGlobals& globals_;
    ui::RootState& root_;
};

// The desk reader at start-up: registers the reader's settings button
// (configure_desk_reader) and the answer of the format question
// (answer_format_prompt), and starts the listener thread (a QThread, never
// joined) over `source`. Each newly attached reader is checked on a thread of
// its own. False, with the error logged, when `source` is absent: the program
// runs without the reader.
bool start_desk_reader(ui::SharedGlobals& globals, std::shared_ptr<UiPoster> poster,
                       std::shared_ptr<desk_reader::ReaderSink> sink,
                       Result<std::unique_ptr<desk_reader::KeySource>> source,
                       std::shared_ptr<HidBackend> backend);

}  // namespace zud::app
