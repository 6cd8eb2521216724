/*
 * Feeds hand-written JSON texts to the manifest parser and checks either the records it returns or
 * the error text it gives. Shared snippets hold one valid record of each kind, and the tests
 * splice them into larger documents, so an invalid document usually differs from a valid one in a
 * single spot. Besides the object form, the tests pin down the array form of records, the
 * treatment of unknown and repeated keys, the number ranges and the size cap at its exact
 * boundary.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace zud::update {
namespace {

const std::string kApp =
    R"({"version":"4.1.21","download_url":"https://u.example/app","checksum_sha256":"AB",)"
    R"("file_size_bytes":10,"release_notes":"Nowości"})";
const std::string kFw =
    R"({"version":7,"download_url":"https://u.example/fw","checksum_sha256":"cd",)"
    R"("file_size_bytes":0,"release_notes":"fw"})";
const std::string kAux =
    R"({"rel_path":"lang/pl.json","download_url":"https://u.example/pl","checksum_sha256":"ef",)"
    R"("file_size_bytes":3})";

// The argument goes in right after the app record and must bring its own leading comma, as in
// ,"files":[]. The closing brace is added here, so the argument must not contain it.
std::string with_app(const std::string& rest) {
    return R"({"app":)" + kApp + rest + "}";
}

TEST(ManifestReader, ReadsEveryRecord) {
    // White space before and after the document is deliberate: it is accepted, while any other
    // trailing character is a syntax error.
    const std::string body = R"( {"app":)" + kApp + R"(,"app_debug":)" + kApp +
                             R"(,"firmware":{"k716w":)" + kFw + R"(,"k725w_debug":)" + kFw +
                             R"(},"files":[)" + kAux + "]}\n ";
    auto m = parse_update_manifest(body);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->app.version, "4.1.21");
    EXPECT_EQ(m->app.download_url, "https://u.example/app");
    // The checksum keeps its upper case here; the reader does not normalise it.
    EXPECT_EQ(m->app.checksum_sha256, "AB");
    EXPECT_EQ(m->app.file_size_bytes, 10u);
    EXPECT_EQ(m->app.release_notes, "Nowości");
    ASSERT_TRUE(m->app_debug);
    EXPECT_EQ(*m->app_debug, m->app);
    ASSERT_TRUE(m->firmware);
    ASSERT_TRUE(m->firmware->k716w);
    EXPECT_EQ(m->firmware->k716w->version, 7);
    EXPECT_EQ(m->firmware->k716w->file_size_bytes, 0u);
    EXPECT_TRUE(m->firmware->k725w_debug);
    EXPECT_FALSE(m->firmware->k715w);
    EXPECT_FALSE(m->firmware->k725w);
    ASSERT_TRUE(m->files);
    ASSERT_EQ(m->files->size(), 1u);
    EXPECT_EQ((*m->files)[0].rel_path, "lang/pl.json");
    EXPECT_EQ((*m->files)[0].file_size_bytes, 3u);
}

TEST(ManifestReader, OptionalRecordsAbsentNullOrEmpty) {
    auto alone = parse_update_manifest(with_app(""));
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_FALSE(alone->app_debug);
    EXPECT_FALSE(alone->firmware);
    EXPECT_FALSE(alone->files);

    auto nulls =
        parse_update_manifest(with_app(R"(,"app_debug":null,"firmware":null,"files":null)"));
    ASSERT_TRUE(nulls) << nulls.error();
    // Null and absent give equal manifests, so code that uses the result cannot tell them apart.
    EXPECT_EQ(*nulls, *alone);

    auto empty = parse_update_manifest(with_app(R"(,"files":[])"));
    ASSERT_TRUE(empty) << empty.error();
    // An empty list is different from an absent one: the optional is set and holds zero files.
    ASSERT_TRUE(empty->files);
    EXPECT_TRUE(empty->files->empty());
}

TEST(ManifestReader, UnknownKeysAreSkippedAtAnyDepth) {
    // The unknown key x stands twice in the record, first and last, with values of different
    // types. Skipping has to step over nested lists and objects without taking anything from them,
    // and a repeat matters only for known keys.
    const std::string app_with_extra =
        R"({"x":[1,{"y":null}],"version":"5","download_url":"u","checksum_sha256":"c",)"
        R"("file_size_bytes":1,"release_notes":"n","x":{"z":[]}})";
    auto m = parse_update_manifest(R"({"extra":{"deep":[{"a":1}]},"app":)" + app_with_extra +
                                   R"(,"extra":2})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->app.version, "5");
}

TEST(ManifestReader, RecordsWrittenAsArrays) {
    // In array form the position replaces the key: app, app_debug, firmware, files at the top, and
    // version, address, checksum, size, notes in a record. A file entry has four elements,
    // beginning with rel_path.
    auto m = parse_update_manifest(
        R"([["4.2","u","c",5,"n"],null,[null,["3","u","c",1,"n"]],[["a/b","u","c",2]]])");
    // A firmware version given as text is invalid even in array form.
    EXPECT_FALSE(m);

    // The same document with the firmware version as the number 3. Its record is the second
    // firmware element, hence k716w; the null before it leaves k715w unset.
    m = parse_update_manifest(
        R"([["4.2","u","c",5,"n"],null,[null,[3,"u","c",1,"n"]],[["a/b","u","c",2]]])");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->app.version, "4.2");
    ASSERT_TRUE(m->firmware && m->firmware->k716w);
    EXPECT_EQ(m->firmware->k716w->version, 3);
    ASSERT_TRUE(m->files);
    EXPECT_EQ((*m->files)[0].rel_path, "a/b");
}

// Each row expects the common prefix and a part that names the spot. When several fields are
// missing, the field order decides: without version, checksum_sha256 and release_notes, the error
// names app.version. 18446744073709551616 is 2^64, one above the largest 64-bit size, and is
// blamed on its field, while 1e400 does not even fit a double and fails as a number out of range,
// also under an unknown key.
TEST(ManifestReader, InvalidDocumentsNameTheFirstInvalidSpot) {
    const std::string fw_without_notes =
        R"({"version":1,"download_url":"u","checksum_sha256":"c","file_size_bytes":1})";
    // The version is inserted as raw JSON, so a caller that wants text must pass the quotes too,
    // as in "12" with its quotation marks. The size helper below works the same way.
    auto fw = [](const std::string& version) {
        return with_app(R"(,"firmware":{"k715w":{"version":)" + version +
                        R"(,"download_url":"u","checksum_sha256":"c","file_size_bytes":1,)"
                        R"("release_notes":"n"}})");
    };
    auto app_size = [](const std::string& size) {
        return R"({"app":{"version":"1","download_url":"u","checksum_sha256":"c","file_size_bytes":)" +
               size + R"(,"release_notes":"n"}})";
    };
    const struct {
        const char* name;
        std::string body;
        const char* error;  // a part of the error text
    } cases[] = {
        {"no app", R"({"files":[]})", "brak pola app"},
        {"app null", R"({"app":null})", "pole app jest puste"},
        {"several missing: the first in table order",
         R"({"app":{"download_url":"u","file_size_bytes":1}})", "brak pola app.version"},
        {"debug firmware without notes",
         with_app(R"(,"firmware":{"k715w_debug":)" + fw_without_notes + "}"),
         "brak pola firmware.k715w_debug.release_notes"},
        {"aux without size",
         with_app(R"(,"files":[{"rel_path":"a","download_url":"u","checksum_sha256":"c"}])"),
         "brak pola files[0].file_size_bytes"},
        {"repeated field key", R"({"app":)" + kApp + R"(,"app":)" + kApp + "}",
         "app występuje dwa razy"},
        {"repeated inner key with equal values",
         R"({"app":{"version":"1","version":"1","download_url":"u","checksum_sha256":"c","file_size_bytes":1,"release_notes":"n"}})",
         "version występuje dwa razy"},
        {"firmware version 256", fw("256"), "firmware.k715w.version"},
        {"firmware version -1", fw("-1"), "firmware.k715w.version"},
        {"firmware version 1.5", fw("1.5"), "firmware.k715w.version"},
        {"firmware version as text", fw(R"("12")"), "firmware.k715w.version"},
        {"size negative", app_size("-1"), "app.file_size_bytes"},
        {"size fraction", app_size("1.0"), "app.file_size_bytes"},
        {"size exponent", app_size("1e3"), "app.file_size_bytes"},
        {"size as text", app_size(R"("10")"), "app.file_size_bytes"},
        {"size beyond 64 bits", app_size("18446744073709551616"), "app.file_size_bytes"},
        {"size beyond a double", app_size("1e400"), "liczba poza zakresem"},
        {"number beyond a double under an unknown key", with_app(R"(,"pad":-1e999)"),
         "liczba poza zakresem"},
        {"version as number",
         R"({"app":{"version":4,"download_url":"u","checksum_sha256":"c","file_size_bytes":1,"release_notes":"n"}})",
         "app.version"},
        {"files not a list", with_app(R"(,"files":{})"), "files nie jest listą"},
        {"trailing characters", with_app("") + " x", "składni JSON"},
        {"byte-order mark", "\xEF\xBB\xBF" + with_app(""), "BOM"},
        {"html page", "<html><body>502</body></html>", "składni JSON"},
        {"top level not an object", R"("app")", "dokument nie jest obiektem"},
        {"empty array", "[]", "nieprawidłową liczbę elementów"},
        {"too long array", R"([)" + kApp + ",null,null,null,null]",
         "nieprawidłową liczbę elementów"},
        {"short firmware array", with_app(R"(,"firmware":[null])"),
         "nieprawidłową liczbę elementów"},
        {"short record array", R"([["4.2","u","c",5]])", "nieprawidłową liczbę elementów"},
        {"over the size cap",
         with_app(R"(,"pad":")" + std::string(kMaxManifestBytes, 'x') + R"(")"),
         "większy niż 1 MiB"},
    };
    for (const auto& c : cases) {
        auto m = parse_update_manifest(c.body);
        // A document that is wrongly accepted ends the test here, since there is no error text to
        // look at. The checks after it let the loop go on, so one run shows every wrong message.
        ASSERT_FALSE(m) << c.name;
        EXPECT_NE(m.error().find("Nieprawidłowy manifest aktualizacji: "), std::string::npos)
            << c.name;
        EXPECT_NE(m.error().find(c.error), std::string::npos) << c.name << ": " << m.error();
    }
}

TEST(ManifestReader, FirmwareVersionBoundsAndZeroSizeAreValid) {
    // Together with the refused -1 and 256 this fixes the valid range at 0 to 255, both ends
    // included. The record is the third firmware element and therefore k725w.
    for (const char* version : {"0", "255"}) {
        auto m = parse_update_manifest(with_app(
            R"(,"firmware":[null,null,{"version":)" + std::string(version) +
            R"(,"download_url":"u","checksum_sha256":"c","file_size_bytes":0,"release_notes":"n"}])"));
        ASSERT_TRUE(m) << version << ": " << m.error();
        ASSERT_TRUE(m->firmware->k725w);
        EXPECT_EQ(m->firmware->k725w->version, std::stoi(version));
    }
}

TEST(ManifestReader, RepeatedUnknownKeysAreAllowed) {
    auto m = parse_update_manifest(with_app(R"(,"note":1,"note":2)"));
    EXPECT_TRUE(m) << m.error();
}

TEST(ManifestReader, BodyAtTheCapIsRead) {
    // The brace that with_app adds falls inside the open string, so it becomes the first character
    // of the pad's text and does not close the document.
    std::string body = with_app(R"(,"pad":")");
    // Two bytes are kept back for the closing quote and brace, which makes the body exactly as
    // long as the cap. The size check below guards this sum, because a shorter body would pass
    // without testing the limit.
    body += std::string(kMaxManifestBytes - body.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), kMaxManifestBytes);
    EXPECT_TRUE(parse_update_manifest(body));
}

}  // namespace
}  // namespace zud::update
