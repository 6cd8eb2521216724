#include "desk_reader/listener.h"

#include <linux/input-event-codes.h>

#include "platform/log.h"

namespace zud::desk_reader {
namespace {

std::shared_ptr<spdlog::logger> logger() {
    return log::module("keyboard_rfid");
}

std::optional<char> tag_character(std::uint16_t code) {
    static constexpr std::uint16_t digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                               KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    static constexpr std::uint16_t keypad[] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                                               KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
    static constexpr std::uint16_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F};
    for (int i = 0; i < 10; ++i) {
        if (code == digits[i] || code == keypad[i]) {
            return static_cast<char>('0' + i);
        }
    }
    for (int i = 0; i < 6; ++i) {
        if (code == letters[i]) {
            return static_cast<char>('A' + i);
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_tag_text(const std::string& text) {
    if (text.size() != 10) {
        return false;
    }
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) {
            return false;
        }
    }
    return true;
}

std::vector<ReaderTile> reader_tiles(ReaderShared& shared) {
    std::optional<AttachedReader> reader;
    {
        std::lock_guard lock(shared.mutex);
        reader = shared.reader;
    }
    if (!reader) {
        return {};
    }
    ReaderTile tile;
    tile.reader_id = std::to_string(reader->connection_id);
    tile.format_ok = reader->status == ReaderStatus::FormatOk;
    tile.connect_failed = reader->status == ReaderStatus::Unreachable;
    tile.checking = reader->status == ReaderStatus::Checking;
    tile.reads_ignored = !reader->accept_reads;
    return {tile};
}

std::optional<std::string> TagAssembler::key_down(std::uint16_t code,
                                                  std::chrono::steady_clock::time_point at) {
    if (last_ && at - *last_ > std::chrono::seconds(1)) {
        buffer_.clear();
    }
    last_ = at;
    auto c = tag_character(code);
    if (!c) {
        buffer_.clear();
        return std::nullopt;
    }
    buffer_.push_back(*c);
    if (buffer_.size() < 10) {
        return std::nullopt;
    }
    return std::exchange(buffer_, {});
}

ReaderListener::ReaderListener(std::shared_ptr<ReaderShared> shared, ReaderSink& sink,
                               KeySource& source, std::function<void(std::int64_t)> start_check)
    : shared_(std::move(shared)),
      sink_(sink),
      source_(source),
      start_check_(std::move(start_check)) {}

void ReaderListener::run() {
    logger()->info("Czytnik RFID (klawiatura) nasłuchuje (VID FFFF / PID 0035).");
    for (const Arrival& arrival : source_.present()) {
        if (arrival.is_reader) {
            logger()->info(
                "[keyboard_rfid] Już podłączone przy starcie, pasujące do VID/PID (uchwyt {:x}): "
                "{}",
                arrival.connection_id, arrival.name);
        }
        handle(arrival);
    }
    while (auto event = source_.next()) {
        handle(*event);
    }
}

void ReaderListener::handle(const KeyEvent& event) {
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Arrival>) {
                arrived(e);
            } else if constexpr (std::is_same_v<E, Removal>) {
                removed(e);
            } else {
                key(e);
            }
        },
        event);
}

void ReaderListener::arrived(const Arrival& arrival) {
    readers_[arrival.connection_id] = arrival.is_reader;
    if (!arrival.is_reader) {
        return;
    }
    {
        std::unique_lock lock(shared_->mutex);
        if (shared_->reader) {
            lock.unlock();
            logger()->info(
                "[keyboard_rfid] Wykryto kolejny czytnik RFID (klawiatura), ale obsługujemy tylko "
                "jeden naraz — ignoruję.");
            return;
        }
        shared_->reader =
            AttachedReader{arrival.connection_id, std::nullopt, true, ReaderStatus::Checking};
    }
    sink_.tiles(reader_tiles(*shared_));
    logger()->info(
        "[keyboard_rfid] Wykryto czytnik RFID (klawiatura) — sprawdzam format wyjścia w tle.");
    if (start_check_) {
        start_check_(arrival.connection_id);
    }
}

void ReaderListener::removed(const Removal& removal) {
    {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->reader || shared_->reader->connection_id != removal.connection_id) {
            return;
        }
        shared_->reader.reset();
    }
    readers_.erase(removal.connection_id);
    source_.set_full_mode(false);
    logger()->info("[keyboard_rfid] Czytnik RFID (klawiatura) odłączony — usuwam kafelek.");
    sink_.tiles({});
}

void ReaderListener::key(const Key& key) {
    if (key.value == 0) {
        return;  // releases never count; presses and auto-repeats do
    }
    auto known = readers_.find(key.connection_id);
    if (known == readers_.end() || !known->second) {
        return;  // an ordinary keyboard
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->reader && (shared_->reader->connection_id != key.connection_id ||
                                !shared_->reader->accept_reads)) {
            return;
        }
    }
    if (auto tag = assembler_.key_down(key.code, key.at); tag && is_tag_text(*tag)) {
        logger()->info("Czytnik RFID (klawiatura) odczytał kartę: {}", *tag);
        sink_.tag_read(*tag);
    }
}

}  // namespace zud::desk_reader
