#include "desk_reader/reader_config.h"

#include <spdlog/fmt/fmt.h>

#include <charconv>

#include "platform/log.h"

namespace zud::desk_reader {
namespace {

using namespace std::chrono;

std::shared_ptr<spdlog::logger> logger() {
    return log::module("keyboard_rfid");
}

// Changes the record only while the reader `id` is still attached.
template <typename Change>
void if_attached(ReaderShared& shared, std::int64_t id, Change change) {
    std::lock_guard lock(shared.mutex);
    if (shared.reader && shared.reader->connection_id == id) {
        change(*shared.reader);
    }
}

Result<std::unique_ptr<HidDevice>> open_path(const ReaderConfigDeps& deps, const std::string& p) {
    auto device = deps.backend->open(p);
    if (!device) {
        logger()->error("[keyboard_rfid] Nie udało się otworzyć {}: {}", p, device.error());
    }
    return device;
}

std::optional<std::string> find_config_interface(const ReaderConfigDeps& deps) {
    auto devices = deps.backend->enumerate(kReaderVendor, kReaderProduct);
    if (!devices) {
        logger()->error("[keyboard_rfid] HidApi::new() nieudane: {}", devices.error());
        return std::nullopt;
    }
    for (const auto& d : *devices) {
        if (d.interface_number == 1) {
            return d.path;
        }
    }
    return std::nullopt;
}

}  // namespace

Report status_query() {
    Report r{};
    r[0] = 0x01;
    r[6] = 0x06;
    const std::uint8_t frame[] = {0xAA, 0x00, 0x01, 0x83, 0x82, 0xBB};
    std::copy(std::begin(frame), std::end(frame), r.begin() + 8);
    return r;
}

Report configuration_write() {
    Report r{};
    r[0] = 0x01;
    r[6] = 0x0E;
    const std::uint8_t frame[] = {0xAA, 0x00, 0x09, 0x82, 0x07, 0x00, 0x00,
                                  0x00, 0x00, 0x01, 0x00, 0x8D, 0xBB};
    std::copy(std::begin(frame), std::end(frame), r.begin() + 8);
    return r;
}

bool format_right(const Report& status) {
    return status[13] == 0x07 && status[17] == 0x00;
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out.push_back(' ');
        }
        out += fmt::format("{:02x}", bytes[i]);
    }
    return out;
}

std::optional<std::int64_t> parse_connection_id(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string signed_text;
    if (negative) {
        signed_text.push_back('-');
    }
    signed_text.append(digits);
    std::int64_t value = 0;
    auto [end, error] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) {
        return std::nullopt;
    }
    return value;
}

bool ConsentGate::ask(const std::function<bool()>& show) {
    std::unique_lock lock(mutex_);
    const std::uint64_t mine = ++question_;
    changed_.notify_all();  // an older question is answered false
    lock.unlock();
    if (!show()) {
        logger()->error("[keyboard_rfid] Nie udało się pokazać popupu konfiguracji czytnika");
        return false;
    }
    lock.lock();
    const bool decided =
        changed_.wait_for(lock, timeout_, [&] { return answered_ == mine || question_ != mine; });
    if (!decided || question_ != mine || answered_ != mine) {
        return false;  // no answer in time, or a newer question took its place
    }
    return *answer_;
}

void ConsentGate::answer(bool allow) {
    std::lock_guard lock(mutex_);
    if (answered_ == question_) {
        return;  // this question has its answer already
    }
    answered_ = question_;
    answer_ = allow;
    changed_.notify_all();
}

std::optional<Report> query_reader_status(const std::string& path, const ReaderConfigDeps& deps) {
    const Report query = status_query();
    logger()->debug("[keyboard_rfid] SET_REPORT (zapytanie o status), wysyłam: {}",
                    hex_dump(query));
    {
        auto device = open_path(deps, path);
        if (!device) {
            return std::nullopt;
        }
        if (!(*device)->send_feature_report(query)) {
            logger()->error("[keyboard_rfid] HidD_SetFeature nieudane dla {}", path);
            return std::nullopt;
        }
    }
    deps.sleep(milliseconds(200));
    Report status{};
    status[0] = 0x01;
    auto device = open_path(deps, path);
    if (!device) {
        return std::nullopt;
    }
    if (!(*device)->get_feature_report(status)) {
        logger()->warn("[keyboard_rfid] HidD_GetFeature nieudane dla {}", path);
        return std::nullopt;
    }
    logger()->debug("[keyboard_rfid] GET_REPORT (status): {}", hex_dump(status));
    return status;
}

bool write_reader_configuration(const std::string& path, const ReaderConfigDeps& deps) {
    {
        auto device = deps.backend->open(path);
        if (!device) {
            logger()->error("[keyboard_rfid] Nie udało się otworzyć interfejsu vendor do zapisu.");
            return false;
        }
        deps.sleep(milliseconds(300));
        const Report write = configuration_write();
        logger()->debug("[keyboard_rfid] SET_REPORT (zapis nowej konfiguracji), wysyłam: {}",
                        hex_dump(write));
        if (!(*device)->send_feature_report(write)) {
            logger()->error("[keyboard_rfid] HidD_SetFeature nieudane.");
            return false;
        }
        Report confirm{};
        confirm[0] = 0x02;
        const bool ok = static_cast<bool>((*device)->get_feature_report(confirm));
        logger()->debug(
            "[keyboard_rfid] GET_REPORT (ReportID=2, krok zatwierdzający po zapisie): ok={} {}", ok,
            hex_dump(std::span(confirm).first(20)));
    }
    deps.sleep(milliseconds(500));
    auto status = query_reader_status(path, deps);
    if (!status) {
        logger()->warn(
            "[keyboard_rfid] Nie udało się zweryfikować zapisu (odczyt statusu po zapisie "
            "nieudany).");
        return false;
    }
    if (format_right(*status)) {
        return true;
    }
    logger()->warn(
        "[keyboard_rfid] Po zapisie konfiguracji status wciąż niepoprawny: flags=0x{:02x} "
        "(oczekiwano 0x07), format=0x{:02x} (oczekiwano 0x00)",
        (*status)[13], (*status)[17]);
    return false;
}

namespace {

// Writes the right format into the attached reader and takes the outcome into its
// tile, the key source's mode and the log; `how` names what asked for the rewrite.
void rewrite_and_apply(ReaderShared& shared, std::int64_t id, const std::string& path,
                       const ReaderConfigDeps& deps, std::string_view how) {
    const bool written = write_reader_configuration(path, deps);
    if_attached(shared, id, [&](AttachedReader& r) {
        r.status = written ? ReaderStatus::FormatOk : ReaderStatus::FormatWrong;
        r.accept_reads = written;
    });
    deps.set_full_mode(written);
    deps.post_tiles();
    if (written) {
        logger()->info(
            "[keyboard_rfid] Czytnik przekonfigurowany{} — ma teraz prawidłowy format wyjścia.",
            how);
    } else {
        logger()->error(
            "[keyboard_rfid] Zapis nowej konfiguracji nieudany albo nie potwierdzony{}.", how);
    }
}

}  // namespace

void keyboard_reader_connected(ReaderShared& shared, std::int64_t id,
                               const ReaderConfigDeps& deps) {
    const auto deadline = deps.now() + seconds(5);
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            if (!shared.reader || shared.reader->connection_id != id) {
                return;
            }
        }
        if (auto path = find_config_interface(deps)) {
            if_attached(shared, id, [&](AttachedReader& r) { r.config_path = *path; });
            deps.sleep(seconds(1));
            auto status = query_reader_status(*path, deps);
            if (!status) {
                if_attached(shared, id,
                            [](AttachedReader& r) { r.status = ReaderStatus::Unreachable; });
                deps.set_full_mode(false);
                deps.post_tiles();
                return;
            }
            const bool right = format_right(*status);
            if_attached(shared, id, [&](AttachedReader& r) {
                r.status = right ? ReaderStatus::FormatOk : ReaderStatus::FormatWrong;
            });
            deps.set_full_mode(right);
            deps.post_tiles();
            if (right) {
                logger()->info("[keyboard_rfid] Czytnik ma już poprawny format wyjścia.");
                return;
            }
            logger()->info(
                "[keyboard_rfid] Czytnik ma nieprawidłowy format wyjścia — pytam użytkownika o "
                "zgodę na rekonfigurację.");
            if (!deps.ask_consent()) {
                logger()->info(
                    "[keyboard_rfid] Użytkownik NIE zgodził się — odczyty z tego podłączenia "
                    "będą ignorowane.");
                if_attached(shared, id, [](AttachedReader& r) { r.accept_reads = false; });
                return;
            }
            rewrite_and_apply(shared, id, *path, deps, "");
            return;
        }
        if (deps.now() >= deadline) {
            logger()->warn(
                "[keyboard_rfid] Nie udało się nawiązać połączenia z interfejsem konfiguracyjnym "
                "czytnika w 5s.");
            if_attached(shared, id,
                        [](AttachedReader& r) { r.status = ReaderStatus::Unreachable; });
            deps.set_full_mode(false);
            deps.post_tiles();
            return;
        }
        deps.sleep(milliseconds(400));
    }
}

void reconfigure_keyboard_reader(ReaderShared& shared, std::atomic<bool>& rewrite_running,
                                 const std::string& id_text, const ReaderConfigDeps& deps) {
    const auto id = parse_connection_id(id_text);
    if (!id) {
        return;
    }
    std::string path;
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.reader || !shared.reader->config_path || shared.reader->connection_id != *id) {
            return;
        }
        path = *shared.reader->config_path;
    }
    if (rewrite_running.exchange(true)) {
        return;  // one rewrite at a time
    }
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{rewrite_running};
    if (!deps.ask_consent()) {
        return;
    }
    rewrite_and_apply(shared, *id, path, deps, " (przycisk „Ustawienia”)");
}

}  // namespace zud::desk_reader
